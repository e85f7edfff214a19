// The consultation's log file: created exclusively, written line by line, every step tested.
#pragma once

#include <QFile>

#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvane {

// A failed operation on a log file; the message names the file and the system's reason.
class TInOutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One log file at a time: created, written, synced, closed. Every operation that fails throws
// TInOutError.
class ILogFile {
public:
    virtual ~ILogFile() = default;
    // Creates Path, empty, and opens it for writing, held exclusively. Returns false, and
    // touches nothing, when something of that name already exists (a link included).
    [[nodiscard]] virtual bool CreateNew(const std::string& Path) = 0;
    virtual void WriteText(std::string_view Text) = 0;
    virtual void WriteLineEnd() = 0;
    // Empties the open file, dropping whatever was written to it.
    virtual void Restart() = 0;
    // Writes out what is buffered and asks the system to put the file on its device, and then
    // the directory that holds its name, so that both survive a crash of the machine. The file
    // stays open, also when this fails.
    virtual void Sync() = 0;
    // Writes out what is buffered and closes the file; it is closed even when this fails.
    virtual void Close() = 0;
    [[nodiscard]] virtual bool IsOpen() const = 0;
};

class TLogFile final : public ILogFile {
public:
    TLogFile() = default;
    TLogFile(const TLogFile&) = delete;
    TLogFile& operator=(const TLogFile&) = delete;
    ~TLogFile() override = default;

    [[nodiscard]] bool CreateNew(const std::string& Path) override;
    void WriteText(std::string_view Text) override;
    void WriteLineEnd() override;
    void Restart() override;
    void Sync() override;
    void Close() override;
    [[nodiscard]] bool IsOpen() const override;

private:
    // Hands whatever is buffered to the system; the file stays open, also when this fails.
    void Flush();
    [[noreturn]] void Fail(std::string_view What) const;

    QFile File;
    std::string Path;
    std::string Pending; // written but not yet handed to the system
};

// Writes one log line: its text, then the line end, each step tested.
void WriteLogLine(ILogFile& Log, std::string_view Text);

} // namespace quorvane
