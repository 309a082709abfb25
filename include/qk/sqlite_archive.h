// The archive companion over SQLite (library qk_sqlite_archive): registers itself as
// "QK_Db_Access.clsDbAccess". Initialize("Archivi.mdb") opens the file named by the setting
// "Archive" of section "Appl", otherwise "Archivi.sqlite" in the installation folder; it
// implements the component's members and the tools' (qk/archive_tools.h). docs/archive.md.
#pragma once

#include <string>

namespace qk {

// Registers (or re-registers) the SQLite archive under "QK_Db_Access.clsDbAccess".
void register_sqlite_archive();

// An archive's location as messages show it: a server URI without its password
// ("postgresql://qk:***@host/chain"); a file path as it is.
std::string shown_location(const std::string& location);

}  // namespace qk
