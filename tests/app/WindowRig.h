// The real window, offscreen, with everything it takes from the desktop stood in for: coin
// draws queued by the test, a clock the test sets, the locale and working directory it is
// given, an error box that notes each message and answers as told (OK unless the test says), and a
// chooser and opener that note their calls. The log is TFaultyLog, which behaves as the real log
// file until it is told to fail.
#pragma once

#include "app/QuorvaneFormMain.h"
#include "ReferenceReport.h"
#include "ReportSupport.h"
#include "WorkedExample.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <deque>
#include <memory>
#include <optional>

namespace quorvane::test {

// Coin draws handed out in the order the test queued them; running out fails the test.
class TQueuedDraws final : public IUniformSource {
public:
    void Queue(const std::vector<int>& Sums) {
        for (const double Draw : DrawsForSums(Sums)) {
            Draws.push_back(Draw);
        }
    }
    void Queue(const reference::TSums& Sums) { Queue(std::vector<int>(Sums.begin(), Sums.end())); }
    [[nodiscard]] double Draw() override {
        if (Draws.empty()) {
            qFatal("a coin was tossed that the test did not queue");
        }
        const double Next = Draws.front();
        Draws.pop_front();
        return Next;
    }
    [[nodiscard]] std::size_t Left() const { return Draws.size(); }

private:
    std::deque<double> Draws;
};

// What a rig's window is made with; each part has the worked example's value unless given.
struct TRigSettings {
    QLocale Locale = QLocale(QLocale::English, QLocale::UnitedStates);
    // The clock's time when the window is made; its date is the window's date.
    QDateTime Start = ExampleTime;
    // Changes the services before the window gets them, to put a real one back.
    std::function<void(TWindowServices&)> Adjust = nullptr;
};

struct TWindowRig {
    TQuorvaneState State;
    TFaultyLog* Log = nullptr;
    TQueuedDraws Draws;
    QDateTime Now;
    QStringList Errors;
    bool AnswerOk = true; // the error box's answer: OK, or else Cancel
    int Quits = 0;
    std::optional<QString> Choice;
    QStringList ChooserDirectories;
    QStringList ChooserFilters;
    QStringList Opened;
    std::unique_ptr<TQuorvaneFormMain> Window;

    explicit TWindowRig(const QString& WorkingDirectory, const TRigSettings& Settings = {})
        : Now(Settings.Start) {
        auto Faulty = std::make_unique<TFaultyLog>();
        Log = Faulty.get();
        State.PFile = std::move(Faulty);
        TWindowServices Services{
            .Draws = &Draws,
            .Now = [this] { return Now; },
            .Locale = Settings.Locale,
            .WorkingDirectory = [WorkingDirectory] { return WorkingDirectory; },
            .ChooseFile =
                [this](QWidget*, const QString& Directory, const QString& Filter) {
                    ChooserDirectories << Directory;
                    ChooserFilters << Filter;
                    return Choice;
                },
            .OpenFile = [this](const QString& Path) { Opened << Path; },
            .ShowError =
                [this](QWidget*, const QString& Message) {
                    Errors << Message;
                    return AnswerOk;
                },
            // Only Cancel in the error box may end the program.
            .Quit =
                [this] {
                    if (AnswerOk) {
                        qFatal("the program was told to end");
                    }
                    ++Quits;
                },
        };
        if (Settings.Adjust) {
            Settings.Adjust(Services);
        }
        Window = std::make_unique<TQuorvaneFormMain>(State, std::move(Services));
        Window->show();
        if (!QTest::qWaitForWindowExposed(Window.get())) {
            qFatal("the window was not shown");
        }
    }

    void Toss(int Presses = 1) const {
        for (int Press = 0; Press < Presses; ++Press) {
            QTest::mouseClick(Window->TossCoinsButton, Qt::LeftButton);
        }
    }
    // Queues the coins of a whole consultation and presses six times.
    void Consult(const reference::TSums& Sums) {
        Draws.Queue(Sums);
        Toss(6);
    }
    void Reset() const { QTest::mouseClick(Window->ResetButton, Qt::LeftButton); }
    [[nodiscard]] QString Memo() const { return Window->ResultsMemo->toPlainText(); }
    [[nodiscard]] bool TossEnabled() const { return Window->TossCoinsButton->isEnabled(); }
    [[nodiscard]] bool ResetEnabled() const { return Window->ResetButton->isEnabled(); }
};

// A log directory of the test's own, for a rig that derives from it after it: made before the
// window that captures it, removed after the window is gone.
struct TLogDirectory {
    QTemporaryDir Directory;
};

// The files (of any kind) in Directory, by name.
inline QStringList Entries(const QString& Directory) {
    return QDir(Directory).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                                     QDir::Name);
}

} // namespace quorvane::test
