// The archive companion (library qk_archive; its former name qk_sqlite_archive stays an alias for
// this major version): registers itself as "QK_Db_Access.clsDbAccess". Initialize("Archivi.mdb")
// opens the PostgreSQL database of a postgresql:// URI in the setting "Archive" of section
// "Appl", the SQLite file it names, or else "Archivi.sqlite" in the installation folder; it
// implements the component's members and the tools' (qk/archive_tools.h). docs/archive.md.
#pragma once

#include <string>

#include "qk/export.h"

namespace qk {

// Registers (or re-registers) the archive companion under "QK_Db_Access.clsDbAccess".
QK_API void register_archive();
// The former name of register_archive, kept for hosts built against it.
QK_API void register_sqlite_archive();

// Archives opened from now on in this process are opened only to read (a tool command that only
// looks): nothing is written to the archive or its folder, and a write raises a database error
// that says so. An archive whose file or folder this user may not write is opened that way
// whatever is set here.
QK_API void open_archives_read_only(bool read_only);

// The schema version of the archive Initialize(database_file) would open (0: none yet), read
// without refusing an older or newer one.
QK_API int archive_schema_version(const std::string& database_file);

// An archive's location as messages show it: a server URI without its password
// ("postgresql://qk:***@host/chain"); a file path as it is.
QK_API std::string shown_location(const std::string& location);

}  // namespace qk
