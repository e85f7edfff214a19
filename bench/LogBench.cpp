// One consultation's log (the 62 lines of the worked example) created, written, synced with
// its directory and closed through the program's log code (TLogFile and WriteLogLine), as the
// completion does, against the floor: plain C stdio and fsync doing the same in the same
// process. The two take turns, in alternating order, on files in a temporary directory; each
// file is removed again outside the timing. The syncs cost what the device takes, so the
// figures mean something only where the temporary directory is on a disk, not a tmpfs.
//
//     quorvane_bench_log [--rounds=N]
//
// Prints the medians and their ratio; it judges none of them.
#include "LogFloor.h"
#include "report/LogFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace quorvane;

namespace {

using TClock = std::chrono::steady_clock;

std::vector<std::string> ExampleLogLines() {
    QFile Fixture(QStringLiteral(QUORVANE_FIXTURES "/worked-example-log.txt"));
    if (!Fixture.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(Fixture.fileName()));
        std::exit(1);
    }
    QByteArray Text = Fixture.readAll();
    std::vector<std::string> Lines;
    for (const QByteArray& Line : Text.split('\n')) {
        if (!Line.isEmpty()) {
            Lines.emplace_back(Line.endsWith('\r') ? Line.chopped(1).toStdString()
                                                   : Line.toStdString());
        }
    }
    return Lines;
}

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    const std::size_t Middle = Values.size() / 2;
    return Values.size() % 2 == 1 ? Values[Middle] : (Values[Middle - 1] + Values[Middle]) / 2;
}

double Microseconds(TClock::duration Span) {
    return std::chrono::duration<double, std::micro>(Span).count();
}

// The program's way: the one log object the program keeps, a new file for each consultation.
double TimeProgramLog(TLogFile& Log, const std::string& Path,
                      const std::vector<std::string>& Lines) {
    const TClock::time_point Start = TClock::now();
    if (!Log.CreateNew(Path)) {
        std::fprintf(stderr, "%s exists already\n", Path.c_str());
        std::exit(1);
    }
    for (const std::string& Line : Lines) {
        WriteLogLine(Log, Line);
    }
    Log.Sync();
    Log.Close();
    return Microseconds(TClock::now() - Start);
}

double TimeFloorLog(const std::string& Path, const std::string& Directory,
                    const std::vector<std::string>& Lines) {
    const TClock::time_point Start = TClock::now();
    if (!bench::WriteFloorLog(Path.c_str(), Directory.c_str(), Lines)) {
        std::fprintf(stderr, "cannot write %s\n", Path.c_str());
        std::exit(1);
    }
    return Microseconds(TClock::now() - Start);
}

QByteArray Contents(const std::string& Path) {
    QFile File(QString::fromStdString(Path));
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

} // namespace

int main(int argc, char** argv) {
    int Rounds = 2000;
    for (int Index = 1; Index < argc; ++Index) {
        if (std::strncmp(argv[Index], "--rounds=", 9) == 0 && std::atoi(argv[Index] + 9) > 0) {
            Rounds = std::atoi(argv[Index] + 9);
        } else {
            std::fprintf(stderr, "usage: quorvane_bench_log [--rounds=N]\n");
            return 2;
        }
    }
    const std::vector<std::string> Lines = ExampleLogLines();
    const QTemporaryDir Directory;
    if (!Directory.isValid()) {
        std::fprintf(stderr, "cannot make a temporary directory\n");
        return 1;
    }
    const std::string ProgramPath = Directory.filePath(QStringLiteral("program.txt")).toStdString();
    const std::string FloorPath = Directory.filePath(QStringLiteral("floor.txt")).toStdString();
    const std::string FloorDirectory = Directory.path().toStdString();

    // Both ways must write the same bytes, or the comparison means nothing.
    TLogFile Log;
    (void)TimeProgramLog(Log, ProgramPath, Lines);
    (void)TimeFloorLog(FloorPath, FloorDirectory, Lines);
    if (Contents(ProgramPath) != Contents(FloorPath) || Contents(FloorPath).isEmpty()) {
        std::fprintf(stderr, "the two logs differ\n");
        return 1;
    }

    std::vector<double> Program;
    std::vector<double> Floor;
    for (int Round = 0; Round < Rounds; ++Round) {
        std::remove(ProgramPath.c_str());
        std::remove(FloorPath.c_str());
        // Alternating order, so neither always runs on a cache the other warmed.
        if (Round % 2 == 0) {
            Program.push_back(TimeProgramLog(Log, ProgramPath, Lines));
            Floor.push_back(TimeFloorLog(FloorPath, FloorDirectory, Lines));
        } else {
            Floor.push_back(TimeFloorLog(FloorPath, FloorDirectory, Lines));
            Program.push_back(TimeProgramLog(Log, ProgramPath, Lines));
        }
    }
    const double ProgramMedian = Median(Program);
    const double FloorMedian = Median(Floor);
    std::printf("log of %zu lines created, written, synced with its directory and closed: "
                "program's log code %.1f us, stdio and fsync floor %.1f us (medians of %d): "
                "%.2f x the floor\n",
                Lines.size(), ProgramMedian, FloorMedian, Rounds, ProgramMedian / FloorMedian);
    return 0;
}
