// The program's own error box and file chooser, really shown over the real window and answered
// as a user would: a timer finds the dialog as the active modal widget and works its controls.
#include "app/Application.h"
#include "app/WindowServices.h"
#include "DialogAnswers.h"
#include "ExpectedTexts.h"
#include "TestPaths.h"
#include "WindowRig.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <deque>
#include <functional>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// A window whose error box, ending of the program and file chooser are the program's own.
struct TRealDialogsRig : TWindowRig {
    explicit TRealDialogsRig(const QString& Directory)
        : TWindowRig(Directory, {.Adjust = [](TWindowServices& Services) {
                         TSeededSource Unused(0);
                         const TWindowServices Desktop = DesktopServices(Unused);
                         Services.ShowError = Desktop.ShowError;
                         Services.Quit = Desktop.Quit;
                         Services.ChooseFile = Desktop.ChooseFile;
                     }}) {}
};

#ifndef Q_OS_WIN // Windows' own dialog cannot be answered offscreen: windows.open_log_file
// What the file chooser showed when it opened. Offscreen, as on a desktop without a dialog of
// its own, the chooser is Qt's own dialog, whose controls a test can reach.
struct TChooserSeen {
    QString Directory;
    QStringList Filters;     // as the dialog holds them
    QStringList FilterShown; // as its list of file types shows them
    QString FileName;        // the name field
};

TChooserSeen Look(QFileDialog& Dialog) {
    TChooserSeen Seen;
    Seen.Directory = Dialog.directory().absolutePath();
    Seen.Filters = Dialog.nameFilters();
    if (const auto* Types = Dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        for (int Index = 0; Index < Types->count(); ++Index) {
            Seen.FilterShown << Types->itemText(Index);
        }
    }
    if (const auto* Name = Dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        Seen.FileName = Name->text();
    }
    return Seen;
}

// Enters Name in the chooser's name field and presses its Open button.
void TypeAndOpen(QFileDialog& Dialog, const QString& Name) {
    auto* Field = Dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* Buttons = Dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (Field == nullptr || Buttons == nullptr ||
        Buttons->button(QDialogButtonBox::Open) == nullptr) {
        qWarning("the chooser has no name field or no Open button");
        Dialog.reject();
        return;
    }
    // Set rather than typed key by key: the field's completer would take over the keys.
    Field->setText(Name);
    QTest::mouseClick(Buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
}

void PressCancel(QFileDialog& Dialog) {
    auto* Buttons = Dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (Buttons == nullptr || Buttons->button(QDialogButtonBox::Cancel) == nullptr) {
        qWarning("the chooser has no Cancel button");
        Dialog.reject();
        return;
    }
    QTest::mouseClick(Buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
}

// A record of Qt's file dialog as another Qt program of the user's leaves it.
constexpr char UsersQtSettings[] = "[FileDialog]\nhistory=file:///srv/elsewhere\n"
                                   "lastVisited=file:///srv/elsewhere\nviewMode=Detail\n";
#endif

enum class TBoxAnswer { Ok, Enter, Cancel, Escape, Close };

} // namespace

Q_DECLARE_METATYPE(TBoxAnswer)

class TDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void application_isNamedForTheDesktop();
    void errorBox_showsTheFailure_andOkGoesOnWhileAllElseEnds_data();
    void errorBox_showsTheFailure_andOkGoesOnWhileAllElseEnds();
#ifndef Q_OS_WIN
    void chooser_startsInTheLogDirectoryEachTime_andTakesAnyName();

private:
    // The user's folder of settings for this run (XDG_CONFIG_HOME).
    QTemporaryDir Config;
#endif
};

void TDialogsTest::initTestCase() {
    // As the program's start names it, since the error box is captioned with the name.
    SetUpApplication();
#ifndef Q_OS_WIN
    QVERIFY(Config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Config.path()));
#endif
}

void TDialogsTest::application_isNamedForTheDesktop() {
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Quorvane"));
    // The name of the menu entry, the application id that names its .desktop file, without
    // ".desktop".
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral(QUORVANE_EXPECTED_APP_ID));
    // The program's own icon, the one its menu entry shows, rather than the platform's.
    const QImage Icon = QApplication::windowIcon().pixmap(QSize(32, 32)).toImage();
    QCOMPARE(Icon.size(), QSize(32, 32));
    const QImage Designed(quorvane::test::GivenPath("QUORVANE_ICON_32"));
    QCOMPARE(Designed.size(), QSize(32, 32));
    int Differing = 0;
    for (int Y = 0; Y < 32; ++Y) {
        for (int X = 0; X < 32; ++X) {
            const QColor Shown = Icon.pixelColor(X, Y);
            const QColor Drawn = Designed.pixelColor(X, Y);
            // Opaque pixels of the two drawings are alike within a small rounding.
            if ((Shown.alpha() > 127) != (Drawn.alpha() > 127) ||
                (Drawn.alpha() > 127 && (std::abs(Shown.red() - Drawn.red()) > 48 ||
                                         std::abs(Shown.green() - Drawn.green()) > 48 ||
                                         std::abs(Shown.blue() - Drawn.blue()) > 48))) {
                ++Differing;
            }
        }
    }
    QVERIFY2(Differing < 32, qPrintable(QString::number(Differing)));
}

void TDialogsTest::errorBox_showsTheFailure_andOkGoesOnWhileAllElseEnds_data() {
    QTest::addColumn<TBoxAnswer>("Answer");
    QTest::addColumn<bool>("GoesOn");
    QTest::addColumn<QString>("Folder"); // the log folder's name

    const QString Plain = QStringLiteral("logs");
    QTest::newRow("OK goes on") << TBoxAnswer::Ok << true << Plain;
    QTest::newRow("Enter is OK and goes on") << TBoxAnswer::Enter << true << Plain;
    QTest::newRow("Cancel ends the program") << TBoxAnswer::Cancel << false << Plain;
    QTest::newRow("Escape ends the program") << TBoxAnswer::Escape << false << Plain;
    QTest::newRow("closing the box ends the program") << TBoxAnswer::Close << false << Plain;
    QTest::newRow("a folder named beyond ASCII reads right")
        << TBoxAnswer::Ok << true << QStringLiteral("Jos\u00e9 \u4e2d\u6587");
}

void TDialogsTest::errorBox_showsTheFailure_andOkGoesOnWhileAllElseEnds() {
    QFETCH(TBoxAnswer, Answer);
    QFETCH(bool, GoesOn);
    QFETCH(QString, Folder);

    QTemporaryDir Directory;
    const QString Logs = Directory.filePath(Folder);
    QVERIFY(QDir().mkdir(Logs));
    TRealDialogsRig Rig(Logs);
    Rig.Draws.Queue(ExampleSums);
    // The log folder goes after the window took it, so the first press cannot create the log.
    const QString LogPath = Logs + '/' + ExampleLogName;
    QVERIFY(QDir(Logs).removeRecursively());

    TBoxSeen Seen;
    int Boxes = 0;
    TAnswers<QMessageBox> Answers({[&](QMessageBox& Box) {
        ++Boxes;
        Seen = Look(Box);
        switch (Answer) {
        case TBoxAnswer::Ok:
            QTest::mouseClick(Box.button(QMessageBox::Ok), Qt::LeftButton);
            break;
        case TBoxAnswer::Enter:
            QTest::keyClick(&Box, Qt::Key_Return);
            break;
        case TBoxAnswer::Cancel:
            QTest::mouseClick(Box.button(QMessageBox::Cancel), Qt::LeftButton);
            break;
        case TBoxAnswer::Escape:
            QTest::keyClick(&Box, Qt::Key_Escape);
            break;
        case TBoxAnswer::Close:
            Box.close();
            break;
        }
    }});

    // The press runs inside the program's event loop. When the program goes on, the loop is
    // still running after the press and ends with this test's own code instead.
    constexpr int WentOn = 3;
    QTimer Press;
    Press.setSingleShot(true);
    QTimer GoneOn;
    GoneOn.setSingleShot(true);
    QObject::connect(&GoneOn, &QTimer::timeout, &GoneOn, [] { QCoreApplication::exit(WentOn); });
    QObject::connect(&Press, &QTimer::timeout, &Press, [&] {
        Rig.Toss();
        GoneOn.start(0);
    });
    Press.start(0);
    const int ExitCode = QCoreApplication::exec();

    QCOMPARE(ExitCode, GoesOn ? WentOn : 0);
    QCOMPARE(Boxes, 1);
    QCOMPARE(Answers.Unexpected, 0);
    QCOMPARE(Seen.Caption, QStringLiteral("Quorvane"));
    QCOMPARE(Seen.Icon, QMessageBox::Critical);
    QCOMPARE(Seen.Text, ErrorBoxText(CannotCreate(LogPath, "No such file or directory")));
    QCOMPARE(Seen.Buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(Seen.Default, QMessageBox::Ok);
    QCOMPARE(Seen.ButtonTexts.size(), 2);
    QVERIFY2(Seen.ButtonTexts.contains(QStringLiteral("OK")),
             qPrintable(Seen.ButtonTexts.join(',')));
    QVERIFY2(Seen.ButtonTexts.contains(QStringLiteral("Cancel")),
             qPrintable(Seen.ButtonTexts.join(',')));
    // The window and the consultation are as the failed press left them.
    QVERIFY(Rig.Window->isVisible());
    QCOMPARE(Rig.Memo(), QString());
    QCOMPARE(Rig.State.LineCounter, 1);
    QVERIFY(Rig.TossEnabled());
    QVERIFY(!Rig.ResetEnabled());
}

#ifndef Q_OS_WIN
void TDialogsTest::chooser_startsInTheLogDirectoryEachTime_andTakesAnyName() {
    // Where the XDG rules put a user's settings of organization "QtProject".
    const QString UsersSettings = Config.filePath(QStringLiteral("QtProject.conf"));
    {
        QFile File(UsersSettings);
        QVERIFY(File.open(QIODevice::WriteOnly));
        QVERIFY(File.write(UsersQtSettings) == qint64(sizeof(UsersQtSettings) - 1));
    }
    QTemporaryDir Logs;
    QTemporaryDir Elsewhere;
    const QString Other = Elsewhere.filePath(QStringLiteral("an earlier log.txt"));
    {
        QFile File(Other);
        QVERIFY(File.open(QIODevice::WriteOnly));
    }
    TWindowRig Rig(Logs.path(), {.Adjust = [](TWindowServices& Services) {
                       TSeededSource Unused(0);
                       Services.ChooseFile = DesktopServices(Unused).ChooseFile;
                   }});

    QList<TChooserSeen> Seen;
    TAnswers<QFileDialog> Answers({
        // A file in another directory, by its full path.
        [&](QFileDialog& Dialog) {
            Seen << Look(Dialog);
            TypeAndOpen(Dialog, Other);
        },
        // The name of a file that does not exist.
        [&](QFileDialog& Dialog) {
            Seen << Look(Dialog);
            TypeAndOpen(Dialog, QStringLiteral("not there yet.txt"));
        },
        [&](QFileDialog& Dialog) {
            Seen << Look(Dialog);
            PressCancel(Dialog);
        },
    });

    // The chosen path as the platform writes it: with backslashes on Windows.
    const QString Chosen = QDir::toNativeSeparators(Other);
    Rig.Window->Open1->trigger();
    QCOMPARE(Rig.Opened, QStringList{Chosen});
    QCOMPARE(Rig.State.LogFile, Chosen.toStdString());
    Rig.Window->Open1->trigger();
    const QString NotThere = QDir::toNativeSeparators(
        QDir(Logs.path()).absoluteFilePath(QStringLiteral("not there yet.txt")));
    QCOMPARE(Rig.Opened, (QStringList{Chosen, NotThere}));
    QCOMPARE(Rig.State.LogFile, NotThere.toStdString());
    Rig.Window->Open1->trigger();
    QCOMPARE(Rig.Opened.size(), 2); // Cancel opens nothing
    QCOMPARE(Rig.State.LogFile, std::string());

    QVERIFY(Answers.AllGiven());
    QCOMPARE(Answers.Unexpected, 0);
    QCOMPARE(Seen.size(), 3);
    const QString LogDirectory = QDir(Logs.path()).absolutePath();
    for (const TChooserSeen& Use : Seen) {
        QCOMPARE(Use.Directory, LogDirectory); // also after a file elsewhere was chosen
        QCOMPARE(Use.Filters, QStringList{Expected("chooser.filter")});
        QCOMPARE(Use.FilterShown, QStringList{Expected("chooser.filter")});
        QCOMPARE(Use.FileName, QString());
    }
    QVERIFY(!QFileInfo::exists(NotThere)); // choosing a name makes no file

    // The chooser keeps no settings: the user's own are left as they were, and nothing is
    // added beside them.
    QCOMPARE(QDir(Config.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("QtProject.conf")});
    QFile Kept(UsersSettings);
    QVERIFY(Kept.open(QIODevice::ReadOnly));
    QCOMPARE(Kept.readAll(), QByteArray(UsersQtSettings));
    // Settings of anyone else's in the process still go where the XDG rules put them.
    const QSettings Anyone(QSettings::UserScope, QStringLiteral("Elsewhere"));
    QCOMPARE(Anyone.fileName(), Config.filePath(QStringLiteral("Elsewhere.conf")));
}
#endif

QUORVANE_TEST_MAIN(TDialogsTest)
#include "tst_dialogs.moc"
