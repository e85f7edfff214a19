#include "report/LogFile.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace quorvane {

namespace {

// Past this much pending text the log is written out before the close.
constexpr std::size_t SpillSize = std::size_t{64} * 1024;
constexpr std::string_view LineEnd = "\r\n";

std::string SystemReason(int Error) {
    return std::generic_category().message(Error);
}

// Opens a new file for writing, failing with EEXIST when the name is taken (a dangling
// link included), and keeps other programs out while it is open: without sharing on
// Windows, with an advisory lock elsewhere. Returns -1 with errno set on failure.
int OpenExclusive(const std::string& Path) {
#ifdef _WIN32
    int Handle = -1;
    const std::wstring WidePath = QString::fromStdString(Path).toStdWString();
    const errno_t Error = _wsopen_s(&Handle, WidePath.c_str(),
                                    _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                                    _SH_DENYRW, _S_IREAD | _S_IWRITE);
    if (Error != 0) {
        errno = Error;
        return -1;
    }
    return Handle;
#else
    const QByteArray NativePath = QFile::encodeName(QString::fromStdString(Path));
    const int Handle =
        ::open(NativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (Handle >= 0) {
        // The lock is advisory and best effort: a file system without locks still gets its
        // log.
        (void)::flock(Handle, LOCK_EX | LOCK_NB);
    }
    return Handle;
#endif
}

} // namespace

bool TLogFile::CreateNew(const std::string& NewPath) {
    if (File.isOpen()) {
        File.close();
    }
    Pending.clear();
    Path = NewPath;
    const int Handle = OpenExclusive(Path);
    if (Handle < 0) {
        if (errno == EEXIST) {
            return false;
        }
        throw TInOutError("Cannot create " + Path + ": " + SystemReason(errno));
    }
    // Our own buffer stands in front of the file, so the device itself writes unbuffered.
    if (!File.open(Handle, QIODevice::WriteOnly | QIODevice::Unbuffered,
                   QFileDevice::AutoCloseHandle)) {
        Fail("Cannot create ");
    }
    return true;
}

void TLogFile::WriteText(std::string_view Text) {
    if (!File.isOpen()) {
        throw TInOutError("Cannot write to " + Path + ": the log file is not open");
    }
    Pending.append(Text);
    if (Pending.size() >= SpillSize) {
        Flush();
    }
}

void TLogFile::WriteLineEnd() {
    WriteText(LineEnd);
}

void TLogFile::Restart() {
    Pending.clear();
    if (!File.isOpen()) {
        throw TInOutError("Cannot write to " + Path + ": the log file is not open");
    }
    if (!File.resize(0) || !File.seek(0)) {
        Fail("Cannot write to ");
    }
}

void TLogFile::Close() {
    if (!File.isOpen()) {
        return;
    }
    try {
        Flush();
    } catch (const TInOutError&) {
        File.close();
        throw;
    }
    File.close();
    if (File.error() != QFileDevice::NoError) {
        Fail("Cannot close ");
    }
}

bool TLogFile::IsOpen() const {
    return File.isOpen();
}

void TLogFile::Flush() {
    // A short write is retried for the rest, so that a failure surfaces with its reason.
    std::string_view Rest = Pending;
    while (!Rest.empty()) {
        const qint64 Written = File.write(Rest.data(), static_cast<qint64>(Rest.size()));
        if (Written <= 0) {
            Pending.clear();
            Fail("Cannot write to ");
        }
        Rest.remove_prefix(static_cast<std::size_t>(Written));
    }
    Pending.clear();
}

void TLogFile::Sync() {
    Flush();
#ifdef _WIN32
    // _commit is FlushFileBuffers on the descriptor's handle. Windows has no sync of a
    // directory: the file's own flush is all it offers for the new name.
    if (_commit(File.handle()) != 0) {
        throw TInOutError("Cannot write to " + Path + ": " + SystemReason(errno));
    }
#else
    if (::fsync(File.handle()) != 0) {
        throw TInOutError("Cannot write to " + Path + ": " + SystemReason(errno));
    }
    // The file's data is safe now, but its name is only an entry in the directory, which is
    // written out on its own.
    const std::filesystem::path Parent = std::filesystem::path(Path).parent_path();
    const std::string Directory = Parent.empty() ? std::string(".") : Parent.string();
    const QByteArray NativeDirectory = QFile::encodeName(QString::fromStdString(Directory));
    const int Handle = ::open(NativeDirectory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Handle < 0) {
        throw TInOutError("Cannot write to " + Directory + ": " + SystemReason(errno));
    }
    const int Synced = ::fsync(Handle);
    const int Error = errno;
    ::close(Handle);
    // A file system that cannot sync a directory says EINVAL; there is nothing more to ask.
    if (Synced != 0 && Error != EINVAL) {
        throw TInOutError("Cannot write to " + Directory + ": " + SystemReason(Error));
    }
#endif
}

void TLogFile::Fail(std::string_view What) const {
    throw TInOutError(std::string(What) + Path + ": " + File.errorString().toStdString());
}

void WriteLogLine(ILogFile& Log, std::string_view Text) {
    Log.WriteText(Text);
    Log.WriteLineEnd();
}

} // namespace quorvane
