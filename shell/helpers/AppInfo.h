#pragma once

#include <QString>

// The program's own version, as built.
namespace AppInfo {

// "1.2.3"; "unknown" when the build gave none.
QString shortVersion();
// The build number; "unknown" when the build gave none.
QString buildVersion();

} // namespace AppInfo
