// Linked into every test program: whatever a test forgets to redirect, the
// standard locations (application data with its projects, caches, settings)
// point into a test folder, never into the user's own.
#include <QCoreApplication>
#include <QStandardPaths>

namespace {

void useTestLocations()
{
    QStandardPaths::setTestModeEnabled(true);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(useTestLocations)
