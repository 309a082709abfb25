#include "db_access/pg_archive.h"

#include <libpq-fe.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>

#include "db_access/access_sql.h"
#include "db_access/schema.h"
#include "qk/archive_schema.h"
#include "qk/error.h"
#include "qk/host.h"

namespace qk::companions {

using automation::raise;

namespace {

// Type numbers of the built-in types the results carry.
constexpr Oid kText = 25, kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700,
              kFloat8 = 701, kNumeric = 1700;

// The sync lock's first key ("qk"), the line is the second.
constexpr int kLockClass = 0x716b;
constexpr int kWriterWaitSeconds = 120;

std::string lowered(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The archive's spelling of a table or column name PostgreSQL gives back in lower case.
const std::string& column_spelling(const std::string& name) {
  static const auto names = [] {
    std::unordered_map<std::string, std::string> m;
    auto add = [&](std::string_view n) { m.emplace(lowered(n), std::string(n)); };
    for (const auto& t : archive::tables()) {
      add(t.name);
      for (const auto& c : t.columns) add(c.name);
    }
    add("ROW_ID");
    return m;
  }();
  auto it = names.find(name);
  return it == names.end() ? name : it->second;
}

std::string param_text(const Variant& v, bool* null) {
  *null = false;
  switch (v.type()) {
    case automation::VarType::Empty:
    case automation::VarType::Null:
      *null = true;
      return {};
    case automation::VarType::Boolean:
    case automation::VarType::Integer:
    case automation::VarType::Long:
      return std::to_string(v.to_int32());
    case automation::VarType::Double: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.17g", v.to_double());
      return buf;
    }
    case automation::VarType::String:
      return cp1252_to_utf8(v.to_string());
    default:
      raise(automation::kTypeMismatch);
  }
}

// The first key of a store's sync locks (the second is the line): the one store "" keeps the
// key of archives without stores; another store's is a hash of its name, never that key.
int32_t lock_class(const std::string& store) {
  if (store.empty()) return kLockClass;
  uint32_t h = 2166136261u;
  for (unsigned char ch : store) h = (h ^ ch) * 16777619u;
  h &= 0x7fffffffu;
  return static_cast<int32_t>(h == static_cast<uint32_t>(kLockClass) ? h + 1 : h);
}

class AdvisoryLock : public ArchiveTools::Lock {
 public:
  AdvisoryLock(std::shared_ptr<PgArchive> a, int32_t key, int32_t line)
      : archive_(std::move(a)), key_(key), line_(line) {}
  ~AdvisoryLock() override {
    try {
      archive_->query("select pg_advisory_unlock(?1, ?2)", {key_, line_});
    } catch (...) {
      // The server ends the lock with the connection anyway.
    }
  }

 private:
  std::shared_ptr<PgArchive> archive_;
  int32_t key_, line_;
};

}  // namespace

std::string PgArchive::shown(const std::string& uri) {
  // postgresql://user:password@host/… : the password goes.
  auto scheme = uri.find("://");
  auto at = uri.find('@');
  if (scheme == std::string::npos || at == std::string::npos) return uri;
  auto colon = uri.find(':', scheme + 3);
  if (colon == std::string::npos || colon > at) return uri;
  return uri.substr(0, colon + 1) + "***" + uri.substr(at);
}

std::string PgArchive::suspect_sql(const archive::Table& t) const {
  // Every character with an 8-bit form, as escapes of the server's regular expressions.
  static const std::string k8bit = [] {
    std::string s = "\\u0001-\\u007F\\u00A0-\\u00FF";
    for (int b = 0x80; b < 0xA0; ++b) {
      std::string u = cp1252_to_utf8(std::string(1, static_cast<char>(b)));
      auto byte = [&](std::size_t i) { return static_cast<unsigned>(u[i]) & 0xFF; };
      unsigned cp = u.size() == 2
                        ? (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F)
                        : (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04X", cp);
      s += code;
    }
    return s;
  }();
  // The columns' types hold on the server: what remains are ranges, Null, flags, lists and text.
  std::string any;
  auto either = [](std::string& a, const std::string& b) { a += (a.empty() ? "" : " OR ") + b; };
  for (const auto& c : t.columns) {
    std::string name(c.name), value;
    if (c.type == archive::ColumnType::Integer)
      either(value,
             name + " NOT BETWEEN " + std::to_string(c.min) + " AND " + std::to_string(c.max));
    if (c.type == archive::ColumnType::Text) {
      either(value, name + " ~ '[^" + k8bit + "]'");
      if (c.flag_width > 0)
        either(value, "length(" + name + ") <> " + std::to_string(c.flag_width) + " OR " + name +
                          " ~ '[^01]'");
      if (c.form == archive::TextForm::Date) {
        // Eight digits of a calendar date: the month's last day from the server's calendar (the
        // year moved by 400, which keeps leap years, so that year 0000 is a date there too).
        auto part = [&](int from, int n) {
          return "substr(" + name + ", " + std::to_string(from) + ", " + std::to_string(n) +
                 ")::int";
        };
        either(value,
               "CASE WHEN " + name + " = '' THEN false WHEN " + name + " !~ '^[0-9]{8}$' OR " +
                   part(3, 2) + " NOT BETWEEN 1 AND 12 THEN true ELSE " + part(1, 2) +
                   " NOT BETWEEN 1 AND extract(day from make_date(" + part(5, 4) + " + 400, " +
                   part(3, 2) + ", 1) + interval '1 month' - interval '1 day') END");
      }
      if (!c.allowed.empty()) {
        std::string list;
        for (auto a : c.allowed) list += (list.empty() ? "" : ", ") + sql_text(a);
        either(value, name + " NOT IN (" + list + ")");
      }
    }
    if (c.not_null && c.default_value.none()) either(any, name + " IS NULL");
    if (!value.empty()) either(any, "(" + name + " IS NOT NULL AND (" + value + "))");
  }
  return any.empty() ? "0" : "CASE WHEN " + any + " THEN 1 ELSE 0 END";
}

PgArchive::PgArchive(pg_conn* c, const std::string& uri) : Archive(shown(uri)), conn_(c) {}

PgArchive::~PgArchive() {
  PQfinish(conn_);
}

namespace {

pg_conn* connect(const std::string& uri) {
  pg_conn* c = PQconnectdb(uri.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    std::string why = PQerrorMessage(c);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    PQfinish(c);
    raise(automation::kDatabaseError,
          "cannot connect to the archive server " + PgArchive::shown(uri) + ": " + why);
  }
  PQsetClientEncoding(c, "UTF8");
  // Notices (a table that did not exist when dropped…) are not the user's concern.
  PQsetNoticeProcessor(
      c, [](void*, const char*) {}, nullptr);
  return c;
}

}  // namespace

std::shared_ptr<Archive> PgArchive::open(const std::string& uri, bool any_version) {
  std::shared_ptr<PgArchive> a(new PgArchive(connect(uri), uri));
  // A command that only looks cannot write, whatever the role may do.
  if (read_only_requested())
    a->execute_script("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
  if (!a->has_table("qk_schema")) {
    if (any_version) return a;
    raise(automation::kDatabaseError, "the database " + a->path() +
                                          " holds no archive (its table QK_SCHEMA is missing): "
                                          "create one with \"qkp init\" or \"qkp archive copy\"");
  }
  a->check_schema(any_version);
  return a;
}

std::shared_ptr<Archive> PgArchive::create(const std::string& uri, bool replace) {
  std::shared_ptr<PgArchive> a(new PgArchive(connect(uri), uri));
  a->begin(true);
  bool there = a->has_table("qk_schema");
  for (const auto& t : archive::tables()) there = there || a->has_table(std::string(t.name));
  if (there && !replace)
    raise(automation::kFileAlreadyExists,
          "File already exists: the database " + a->path() +
              " already holds an archive (use it from this folder with \"qkp init --join " +
              a->path() + "\", or replace it with --force)");
  if (there) {
    // QK_SEQUENCE was a one-row table in the first archives made on a server.
    bool sequence = !a->query(
                          "select 1 from pg_class where relname = 'qk_sequence' and "
                          "relkind = 'S' and pg_table_is_visible(oid)")
                         ->Eof();
    a->execute_script(pg_drop_schema_sql(sequence));
  }
  a->execute_script(pg_archive_schema_sql());
  return a;
}

std::string PgArchive::table_name(unsigned oid) {
  if (oid == InvalidOid) return "?";
  auto rs = query("select relname from pg_class where oid = ?", {static_cast<long long>(oid)});
  return rs->Eof() ? "?" : column_spelling(rs->Fields("relname").to_string());
}

bool PgArchive::has_table(const std::string& name) {
  auto rs = query(
      "select count(*) as n from pg_catalog.pg_tables where schemaname ="
      " current_schema() and tablename = ?1",
      {lowered(name)});
  return rs->Fields("n").to_int32() > 0;
}

void PgArchive::fail(const std::string& what, const char* detail, bool conflict) {
  std::string why = detail && *detail ? detail : PQerrorMessage(conn_);
  while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
  // The server's messages come on several lines, indented: one line here.
  std::string one_line;
  for (char c : why)
    if (!std::isspace(static_cast<unsigned char>(c)) ||
        (!one_line.empty() && one_line.back() != ' '))
      one_line += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
  while (!one_line.empty() && (one_line.back() == ' ' || one_line.back() == '.'))
    one_line.pop_back();
  why = one_line;
  if (depth_ > 0) aborted_ = true;
  if (PQstatus(conn_) == CONNECTION_BAD) {
    // The server is gone, or ended this connection: the first cause is the one to tell.
    lost_ = why.empty() ? "the server closed the connection" : why;
    usable();
  }
  raise(conflict ? automation::kWriteConflict : automation::kDatabaseError,
        what + ": " + why + " (archive " + path_ + ")");
}

void PgArchive::usable() const {
  if (!lost_.empty())
    raise(automation::kRemoteServerUnavailable,
          "the connection to the archive " + path_ + " was lost: " + lost_);
}

PGresult* PgArchive::checked(PGresult* r, const std::string& what) {
  ExecStatusType status = PQresultStatus(r);
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return r;
  std::string why = PQresultErrorMessage(r);
  // A deadlock broken, a serialization failure, a lock not had in time: the server ended the
  // transaction because of another writer, and a new attempt may succeed.
  const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
  std::string code = state ? state : "";
  bool conflict = code == "40P01" || code == "40001" || code == "55P03";
  PQclear(r);
  fail(what, why.c_str(), conflict);
}

const PgArchive::Prepared& PgArchive::prepare(const std::string& sql) {
  usable();
  auto it = statements_.find(sql);
  if (it != statements_.end()) return it->second;
  if (statements_.size() >= kMaxCachedStatements) {
    PQclear(checked(PQexec(conn_, "DEALLOCATE ALL"), "cannot forget the prepared statements"));
    statements_.clear();
  }
  Prepared p{"qk" + std::to_string(statements_.size() + 1), 0};
  std::vector<bool> used;
  std::string text = pg_dialect(sql, &used);
  p.parameters = static_cast<int>(used.size());
  // A parameter the statement does not use (the guard's count leaves out the flags) has no type
  // to infer: it is given one.
  std::vector<Oid> types(used.size(), 0);
  for (std::size_t i = 0; i < used.size(); ++i)
    if (!used[i]) types[i] = kText;
  PQclear(checked(
      PQprepare(conn_, p.name.c_str(), text.c_str(), static_cast<int>(types.size()), types.data()),
      "cannot run \"" + cp1252_to_utf8(sql) + "\""));
  return statements_.emplace(sql, p).first->second;
}

PGresult* PgArchive::run(const std::string& sql, const std::vector<Variant>& params) {
  if (aborted_)
    raise(automation::kDatabaseError, "an earlier statement of this transaction failed, so \"" +
                                          cp1252_to_utf8(sql) + "\" cannot run (archive " + path_ +
                                          ")");
  const Prepared& p = prepare(sql);
  std::vector<std::string> texts(static_cast<std::size_t>(p.parameters));
  std::vector<const char*> values(texts.size(), nullptr);
  for (std::size_t i = 0; i < texts.size() && i < params.size(); ++i) {
    bool null = false;
    texts[i] = param_text(params[i], &null);
    values[i] = null ? nullptr : texts[i].c_str();
  }
  return checked(
      PQexecPrepared(conn_, p.name.c_str(), p.parameters, values.data(), nullptr, nullptr, 0),
      "cannot run \"" + cp1252_to_utf8(sql) + "\"");
}

std::shared_ptr<automation::MemoryRecordset> PgArchive::query(const std::string& sql,
                                                              const std::vector<Variant>& params) {
  PGresult* r = run(sql, params);
  int columns = PQnfields(r), count = PQntuples(r);
  std::vector<std::string> names;
  for (int c = 0; c < columns; ++c) names.push_back(column_spelling(PQfname(r, c)));
  auto rs = std::make_shared<automation::MemoryRecordset>(names);
  try {
    std::vector<Variant> values;
    values.reserve(static_cast<std::size_t>(columns));
    for (int row = 0; row < count; ++row) {
      for (int c = 0; c < columns; ++c) {
        if (PQgetisnull(r, row, c)) {
          values.push_back(Variant::null());
          continue;
        }
        const char* text = PQgetvalue(r, row, c);
        switch (PQftype(r, c)) {
          case kInt2:
          case kInt4:
          case kInt8:
            values.emplace_back(static_cast<long long>(std::strtoll(text, nullptr, 10)));
            break;
          case kFloat4:
          case kFloat8:
          case kNumeric:
            values.emplace_back(std::strtod(text, nullptr));
            break;
          case kBool:  // a comparison's value, 1 or 0 as the SQLite archive gives it
            values.emplace_back(static_cast<long long>(text[0] == 't' ? 1 : 0));
            break;
          default: {
            auto converted = utf8_to_cp1252(text);
            if (!converted)
              utf8_to_cp1252_or_raise(text, "table " + table_name(PQftable(r, c)) + ", column " +
                                                names[static_cast<std::size_t>(c)] + ", row " +
                                                std::to_string(row + 1));
            values.emplace_back(std::move(*converted));
          }
        }
      }
      rs->take_row(values);
    }
  } catch (...) {
    PQclear(r);
    throw;
  }
  PQclear(r);
  return rs;
}

int PgArchive::execute(const std::string& sql, const std::vector<Variant>& params) {
  drop_batch();
  PGresult* r = run(sql, params);
  const char* n = PQcmdTuples(r);
  int changed = n && *n ? std::atoi(n) : 0;
  PQclear(r);
  return changed;
}

void PgArchive::insert_many(const std::string& table, const std::vector<std::string>& columns,
                            const std::vector<std::vector<Variant>>& rows) {
  if (rows.empty()) return;
  drop_batch();
  std::string cols;
  for (const auto& c : columns) cols += (cols.empty() ? "" : ", ") + c;
  std::string sql = "COPY " + table + " (" + cols + ") FROM STDIN";
  if (aborted_)
    raise(automation::kDatabaseError, "an earlier statement of this transaction failed, so \"" +
                                          sql + "\" cannot run (archive " + path_ + ")");
  usable();
  PGresult* r = PQexec(conn_, sql.c_str());
  if (PQresultStatus(r) != PGRES_COPY_IN) PQclear(checked(r, "cannot run \"" + sql + "\""));
  PQclear(r);
  // COPY's text form: a tab between values, a newline after each row, \N for null, and the
  // backslash, tab, newline and carriage return of a value escaped.
  std::string buf;
  bool sent = true;
  auto flush = [&] {
    sent = sent && PQputCopyData(conn_, buf.data(), static_cast<int>(buf.size())) == 1;
    buf.clear();
  };
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) buf += '\t';
      bool null = false;
      std::string text = param_text(row[i], &null);
      if (null) {
        buf += "\\N";
        continue;
      }
      for (char c : text) switch (c) {
          case '\\':
            buf += "\\\\";
            break;
          case '\t':
            buf += "\\t";
            break;
          case '\n':
            buf += "\\n";
            break;
          case '\r':
            buf += "\\r";
            break;
          default:
            buf += c;
        }
    }
    buf += '\n';
    if (buf.size() > (1u << 20)) flush();
  }
  flush();
  if (PQputCopyEnd(conn_, sent ? nullptr : "the rows could not be sent") != 1) sent = false;
  // The result of the COPY, then the end of its results.
  PGresult* done = nullptr;
  while (PGresult* next = PQgetResult(conn_)) {
    if (done) PQclear(done);
    done = next;
  }
  if (!done)
    raise(automation::kDatabaseError, "\"" + sql + "\" got no answer (archive " + path_ + ")");
  PQclear(checked(done, "cannot run \"" + sql + "\""));
}

void PgArchive::execute_script(const std::string& sql) {
  drop_batch();
  usable();
  PQclear(checked(PQexec(conn_, sql.c_str()), "cannot run the script"));
}

void PgArchive::begin(bool write) {
  if (depth_ > 0) {
    ++depth_;
    return;
  }
  usable();
  aborted_ = false;
  // A read sees one snapshot for the whole transaction, as a SQLite read transaction does; a
  // write works row by row, and an update finds a row another writer changed meanwhile in its
  // new state (so a guarded reset skips it).
  PQclear(checked(PQexec(conn_, write ? "BEGIN" : "BEGIN ISOLATION LEVEL REPEATABLE READ"),
                  "cannot begin a transaction"));
  depth_ = 1;
  transaction_edge(!write);
  // Writers take turns, as on SQLite: one lock, taken first, so two writers never hold row locks
  // the other waits for (an import and a sync's resets touch the same tables in other orders).
  // A writer waits for the one before it, up to kWriterWaitSeconds.
  if (write) try {
      PQclear(checked(
          PQexec(conn_, ("SET LOCAL lock_timeout = '" + std::to_string(kWriterWaitSeconds) +
                         "s'; SELECT pg_advisory_xact_lock(" + std::to_string(kLockClass) + ", 0)")
                            .c_str()),
          "another writer held the archive for more than " + std::to_string(kWriterWaitSeconds) +
              " seconds"));
    } catch (...) {
      // No transaction was begun for the caller: none is left open.
      if (lost_.empty()) PQclear(PQexec(conn_, "ROLLBACK"));
      depth_ = 0;
      aborted_ = false;
      throw;
    }
}

void PgArchive::end(bool commit) {
  if (depth_ == 0) return;
  if (!commit) aborted_ = true;
  if (--depth_ > 0) return;
  transaction_edge();
  bool rollback = aborted_;
  aborted_ = false;
  // The server rolled back what a lost connection held: a rollback has nothing left to do, and
  // one asked for in a destructor must not raise.
  if (!lost_.empty() && !commit) return;
  usable();
  PQclear(checked(PQexec(conn_, rollback ? "ROLLBACK" : "COMMIT"), "cannot end a transaction"));
  if (rollback && commit)
    raise(automation::kDatabaseError,
          "the transaction was rolled back: a statement in it "
          "failed (archive " +
              path_ + ")");
}

int64_t PgArchive::next_version() {
  return static_cast<int64_t>(query("SELECT qk_next_version() AS N")->Fields("N").to_double());
}

bool PgArchive::wait_for_change(double seconds) {
  usable();
  if (!listening_) {
    execute("LISTEN qk_archive_changed");
    listening_ = true;
    return false;
  }
  // Every notification that came meanwhile counts once: the caller looks at the whole archive.
  auto drained = [this] {
    if (PQconsumeInput(conn_) == 0) fail("cannot wait for the archive's changes", nullptr);
    bool any = false;
    while (PGnotify* n = PQnotifies(conn_)) {
      PQfreemem(n);
      any = true;
    }
    return any;
  };
  if (drained()) return true;
  int fd = PQsocket(conn_);
  pollfd p{fd, POLLIN, 0};
  int n = ::poll(&p, 1, static_cast<int>(seconds * 1000));
  return n > 0 && drained();
}

int PgArchive::schema_version() {
  if (!has_table("qk_schema")) return 0;
  auto rs = query("select VERSION from QK_SCHEMA");
  return rs->Eof() ? 0 : rs->Fields("VERSION").to_int32();
}

void PgArchive::upgrade() {
  // Archives on PostgreSQL start at the version that has row versions: nothing older exists.
  int from = schema_version();
  if (from < 2)
    raise(automation::kDatabaseError,
          "the database " + path_ + " holds no archive of a known version to upgrade");
  Transaction t(*this);
  execute_script(pg_upgrade_schema_sql(from));
  t.commit();
}

std::unique_ptr<ArchiveTools::Lock> PgArchive::lock_line(const std::string& store, int32_t line,
                                                         bool wait, std::string* holder) {
  int32_t key = lock_class(store);
  // An advisory lock of the session: the server releases it when the connection ends, however
  // the process ends.
  if (wait) {
    query("select pg_advisory_lock(?1, ?2) is null as waited", {key, line});
  } else if (!query("select pg_try_advisory_lock(?1, ?2) as got", {key, line})
                  ->Fields("got")
                  .to_bool()) {
    if (holder) {
      auto rs = query(
          "select a.pid, coalesce(a.client_hostname, host(a.client_addr), 'this machine') as"
          " host, to_char(a.backend_start, 'YYYY-MM-DD HH24:MI:SS') as since from pg_locks l"
          " join pg_stat_activity a on a.pid = l.pid where l.locktype = 'advisory' and"
          " l.classid = ?1 and l.objid = ?2 and l.granted",
          {key, line});
      *holder = rs->Eof()
                    ? "another connection"
                    : "server process " + rs->Fields("pid").to_text() + " for " +
                          rs->Fields("host").to_text() + " since " + rs->Fields("since").to_text();
    }
    return nullptr;
  }
  return std::make_unique<AdvisoryLock>(shared_from_this(), key, line);
}

}  // namespace qk::companions
