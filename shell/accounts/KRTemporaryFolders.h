#pragma once

#include <functional>

#include <QString>

// The quit-time clean-up of the temporary folders listed with KRSettings.
namespace KRTemporaryFolders {

// Deletes the listed folders that may be deleted (KRSettings::isDeletableTemporaryFolder);
// one that could not be removed stays listed, so that the next clean-up tries it
// again. `remove` stands in for the removal by descriptors in tests.
void cleanup(const std::function<bool(const QString& path)>& remove = {});

} // namespace KRTemporaryFolders
