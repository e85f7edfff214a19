// The completing (sixth) press against the size of the memo, and the memo's memory, on the
// real window: TQuorvaneFormMain with its desktop services stood in for (draws that cast the
// worked example every time, a clock that moves on a second at each reading, a temporary
// working directory for the logs). Runs on whatever platform QT_QPA_PLATFORM names.
//
//     quorvane_bench_memo [--fill=real|text] [--sizes=0,1000,10000] [--presses=15]
//
// --fill=real (the default) fills the memo with that many whole consultations, six presses and
// a Reset each, the window repainting after every press as it would for a person;
// --fill=text puts the same text in with one setPlainText, its lines ending in plain line ends,
// so one paragraph a line where the window makes one a press. Then --presses further
// consultations are made and their sixth press timed, from the click until the window has
// repainted. Prints figures only; it judges none of them.
#include "app/QuorvaneFormMain.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace quorvane;

namespace {

using TClock = std::chrono::steady_clock;

// The coin sums of the worked example, bottom line first: two moving lines, so every
// consultation writes both the cast and the changed hexagram, 67 memo lines.
constexpr int ExampleSums[LinesPerHexagram] = {3, 1, 1, 2, 2, 0};

// Casts the worked example over and over: three coins a line, a draw above one half is heads.
class TExampleDraws final : public IUniformSource {
public:
    [[nodiscard]] double Draw() override {
        const int Line = (Taken / 3) % LinesPerHexagram;
        const int Coin = Taken % 3;
        Taken = (Taken + 1) % (3 * LinesPerHexagram);
        return Coin < ExampleSums[Line] ? 0.75 : 0.25;
    }

private:
    int Taken = 0;
};

struct TOptions {
    bool RealFill = true;
    std::vector<int> Sizes{0, 1000, 10000};
    int Presses = 15;
};

[[noreturn]] void Usage() {
    std::fprintf(stderr,
                 "usage: quorvane_bench_memo [--fill=real|text] [--sizes=N,N,...] [--presses=N]\n");
    std::exit(2);
}

TOptions ReadOptions(const QStringList& Arguments) {
    TOptions Options;
    for (const QString& Argument : Arguments.mid(1)) {
        const QString Value = Argument.section('=', 1);
        if (Argument.startsWith("--fill=") && (Value == "real" || Value == "text")) {
            Options.RealFill = Value == "real";
        } else if (Argument.startsWith("--sizes=")) {
            Options.Sizes.clear();
            for (const QString& Size : Value.split(',')) {
                bool Number = false;
                Options.Sizes.push_back(Size.toInt(&Number));
                if (!Number || Options.Sizes.back() < 0) {
                    Usage();
                }
            }
        } else if (Argument.startsWith("--presses=")) {
            Options.Presses = Value.toInt();
            if (Options.Presses < 1) {
                Usage();
            }
        } else {
            Usage();
        }
    }
    return Options;
}

// Lets the window finish what a press set off: the text box's queued layout and scroll-bar
// work, then its repaint.
void Settle() {
    for (int Round = 0; Round < 3; ++Round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    const std::size_t Middle = Values.size() / 2;
    return Values.size() % 2 == 1 ? Values[Middle] : (Values[Middle - 1] + Values[Middle]) / 2;
}

double Milliseconds(TClock::duration Span) {
    return std::chrono::duration<double, std::milli>(Span).count();
}

// Bytes the heap holds for the program now: what is in use, whether from the arena or mapped
// on its own (a large QString is). Freed memory does not count, so the figures compare what
// each text box keeps rather than how the allocator happened to reuse space.
double HeapInUseMiB() {
#ifdef __GLIBC__
    const struct mallinfo2 Heap = mallinfo2();
    return static_cast<double>(Heap.uordblks + Heap.hblkhd) / (1024.0 * 1024.0);
#else
    return 0;
#endif
}

// The process's resident memory now, for comparison with the heap figures.
double ResidentMiB() {
    QFile Status(QStringLiteral("/proc/self/statm"));
    if (!Status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> Fields = Status.readAll().split(' ');
    const double Pages = Fields.size() > 1 ? Fields[1].toDouble() : 0;
    return Pages * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

QString ExampleMemo() {
    QFile Fixture(QStringLiteral(QUORVANE_FIXTURES "/worked-example-memo.txt"));
    if (!Fixture.open(QIODevice::ReadOnly)) {
        qFatal("cannot read %s", qPrintable(Fixture.fileName()));
    }
    QString Text = QString::fromUtf8(Fixture.readAll());
    Text.chop(1); // the text box holds no line end after its last line
    return Text;
}

// The timed press: the click, then the window's repaint; Handled is when the handler returned.
// Kept out of line so that callgrind can count it alone (--toggle-collect='*SixthPress*').
#ifdef __GNUC__
__attribute__((noinline))
#endif
void SixthPress(QPushButton& Button, TClock::time_point& Handled) {
    Button.click();
    Handled = TClock::now();
    Settle();
}

// The real window with scripted draws, a clock that moves on a second at each reading (so
// each consultation's log gets a name of its own, as the real clock gives it), and a
// temporary working directory for the logs.
class TBench {
public:
    TBench() {
        if (!Directory.isValid()) {
            qFatal("cannot make a temporary directory");
        }
        TWindowServices Services{
            .Draws = &Draws,
            .Now =
                [this] {
                    Now = Now.addSecs(1);
                    return Now;
                },
            .Locale = QLocale(QLocale::English, QLocale::UnitedStates),
            .WorkingDirectory = [this] { return Directory.path(); },
            .ChooseFile = [](QWidget*, const QString&,
                             const QString&) { return std::optional<QString>(); },
            .OpenFile = [](const QString&) {},
            .ShowError =
                [](QWidget*, const QString& Message) {
                    qFatal("the window failed: %s", qPrintable(Message));
                    return false;
                },
            .Quit = [] {},
        };
        Window = std::make_unique<TQuorvaneFormMain>(State, std::move(Services));
        Window->show();
        Settle();
    }

    void Consult() {
        if (Window->ResetButton->isEnabled()) {
            Window->ResetButton->click();
        }
        for (int Press = 0; Press < LinesPerHexagram; ++Press) {
            Window->TossCoinsButton->click();
            Settle();
        }
    }

    // One consultation whose sixth press is timed from the click until the window has
    // repainted; the time of the handler alone goes to Handler.
    double TimedConsultation(double& Handler) {
        Window->ResetButton->click();
        for (int Press = 1; Press < LinesPerHexagram; ++Press) {
            Window->TossCoinsButton->click();
            Settle();
        }
        const TClock::time_point Start = TClock::now();
        TClock::time_point Handled;
        SixthPress(*Window->TossCoinsButton, Handled);
        const TClock::time_point Painted = TClock::now();
        if (Window->TossCoinsButton->isEnabled()) {
            qFatal("the sixth press did not complete the consultation");
        }
        Handler = Milliseconds(Handled - Start);
        return Milliseconds(Painted - Start);
    }

    void Fill(int Consultations, bool Real) {
        if (Consultations == 0) {
            return;
        }
        if (Real) {
            for (int Index = 0; Index < Consultations; ++Index) {
                Consult();
            }
        } else {
            const QString One = ExampleMemo();
            QString Text;
            Text.reserve((One.size() + 1) * Consultations);
            for (int Index = 0; Index < Consultations; ++Index) {
                if (Index > 0) {
                    Text += '\n';
                }
                Text += One;
            }
            Window->ResultsMemo->setPlainText(Text);
            // Where a person would be after that many consultations: at the end.
            QScrollBar& Bar = *Window->ResultsMemo->verticalScrollBar();
            Bar.setValue(Bar.maximum());
            Window->TossCoinsButton->setEnabled(true);
            Window->ResetButton->setEnabled(false);
        }
        Settle();
    }

    QTemporaryDir Directory;
    TQuorvaneState State;
    TExampleDraws Draws;
    QDateTime Now{QDate(2012, 3, 5), QTime(0, 0)};
    std::unique_ptr<TQuorvaneFormMain> Window;
};

// A bare text box like the window's, holding Text and scrolled to its end.
std::unique_ptr<QPlainTextEdit> BareMemo(const QString& Text, const QFont& Font) {
    auto Memo = std::make_unique<QPlainTextEdit>();
    Memo->setFont(Font);
    Memo->resize(249, 257);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo->show();
    Memo->setPlainText(Text);
    QScrollBar& Bar = *Memo->verticalScrollBar();
    Bar.setValue(Bar.maximum());
    Settle();
    return Memo;
}

} // namespace

int main(int argc, char** argv) {
    QApplication Application(argc, argv);
    const TOptions Options = ReadOptions(QCoreApplication::arguments());
    const QString Platform = QGuiApplication::platformName();
    const char* const Fill = Options.RealFill ? "real consultations" : "one setPlainText";

    double EmptyMedian = 0;
    for (const int Size : Options.Sizes) {
        const double HeapBefore = HeapInUseMiB();
        const double ResidentBefore = ResidentMiB();
        TBench Bench;
        const TClock::time_point FillStart = TClock::now();
        Bench.Fill(Size, Options.RealFill);
        const double FillSeconds = Milliseconds(TClock::now() - FillStart) / 1000;

        std::vector<double> Totals;
        std::vector<double> Handlers;
        for (int Press = 0; Press < Options.Presses; ++Press) {
            double Handler = 0;
            Totals.push_back(Bench.TimedConsultation(Handler));
            Handlers.push_back(Handler);
        }
        const double Total = Median(Totals);
        if (Size == 0) {
            EmptyMedian = Total;
        }
        std::printf("%s, memo filled by %s: sixth press with %5d earlier consultations: "
                    "%.3f ms median of %d (handler alone %.3f ms)",
                    qPrintable(Platform), Fill, Size, Total, Options.Presses, Median(Handlers));
        if (EmptyMedian > 0) {
            std::printf(", %.2f x the empty memo", Total / EmptyMedian);
        }
        std::printf("; filled in %.1f s\n", FillSeconds);

        const int Consultations = Size + Options.Presses;

        // The memory the window holds against a bare text box holding the same text, both
        // in this process, each as the growth it brought.
        Settle();
        const double HeapWindow = HeapInUseMiB();
        const double ResidentWindow = ResidentMiB();
        std::unique_ptr<QPlainTextEdit> Bare;
        {
            const QString Text = Bench.Window->ResultsMemo->toPlainText();
            const QTextDocument& Document = *Bench.Window->ResultsMemo->document();
            std::printf("%s: memo of %d consultations: %lld lines in %d paragraphs, %d undo "
                        "steps\n",
                        qPrintable(Platform), Consultations, Text.count('\n') + 1LL,
                        Document.blockCount(), Document.availableUndoSteps());
            Bare = BareMemo(Text, Bench.Window->ResultsMemo->font());
        }
        Settle();
        const double WindowHeap = HeapWindow - HeapBefore;
        const double BareHeap = HeapInUseMiB() - HeapWindow;
        const double WindowResident = ResidentWindow - ResidentBefore;
        const double BareResident = ResidentMiB() - ResidentWindow;
        std::printf("%s: memory with %d consultations: window %.1f MiB heap (%.1f MiB "
                    "resident), bare text box %.1f MiB heap (%.1f MiB resident): %.2f x "
                    "heap, %.2f x resident\n",
                    qPrintable(Platform), Consultations, WindowHeap, WindowResident, BareHeap,
                    BareResident, BareHeap > 0 ? WindowHeap / BareHeap : 0,
                    BareResident > 0 ? WindowResident / BareResident : 0);
        std::fflush(stdout);
    }
    return 0;
}
