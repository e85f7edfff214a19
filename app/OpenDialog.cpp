#include "app/OpenDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QSettings>
#include <QStandardPaths>

namespace quorvane {

namespace {

// QFileDialog reads and, in its destructor, writes the user's settings of "QtProject" (its
// last folder, its history, its view), and Qt has no switch to stop it. While this lives,
// those settings are led to a folder below /dev/null, which cannot exist: nothing is read
// and nothing can be written. Afterwards the user scope is led back to where Qt keeps it.
class TSettingsLedAway {
public:
    TSettingsLedAway() { Lead(QStringLiteral("/dev/null")); }
    ~TSettingsLedAway() {
        Lead(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }
    TSettingsLedAway(const TSettingsLedAway&) = delete;
    TSettingsLedAway& operator=(const TSettingsLedAway&) = delete;
    TSettingsLedAway(TSettingsLedAway&&) = delete;
    TSettingsLedAway& operator=(TSettingsLedAway&&) = delete;

private:
    // Both formats: QSettings(scope, organization) takes the default format, which a Qt
    // program may set to either.
    static void Lead(const QString& Path) {
        for (const QSettings::Format Format : {QSettings::NativeFormat, QSettings::IniFormat}) {
            QSettings::setPath(Format, QSettings::UserScope, Path);
        }
    }
};

} // namespace

std::optional<QString> ChooseWithDialog(QWidget* Parent, const QString& Directory,
                                        const QString& Filter) {
    const TSettingsLedAway Away; // outlives the dialog, whose destructor writes the settings
    // Made on each use, so every use starts in the log directory again.
    QFileDialog OpenDialog(Parent);
    OpenDialog.setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog.setFileMode(QFileDialog::AnyFile); // a name that does not exist may be typed
    OpenDialog.setDirectory(Directory);
    OpenDialog.setNameFilter(Filter);
    OpenDialog.selectFile(QString());
    if (OpenDialog.exec() != QDialog::Accepted || OpenDialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return QDir::toNativeSeparators(OpenDialog.selectedFiles().constFirst());
}

} // namespace quorvane
