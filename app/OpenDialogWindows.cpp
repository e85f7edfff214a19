// Windows' own file-open dialog, called through COM rather than through QFileDialog, whose
// destructor writes Qt's settings to the registry (HKCU\Software\QtProject).
#include "app/OpenDialog.h"

#include <QDir>
#include <QWidget>

#include <memory>
#include <objbase.h>
#include <shobjidl.h>
#include <string>
#include <wrl/client.h>

namespace quorvane {

namespace {

using Microsoft::WRL::ComPtr;

// COM for this thread, as the dialog needs it: a single-threaded apartment. Qt has usually
// entered one already, and each successful entry is left again.
class TComApartment {
public:
    TComApartment()
        : Result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~TComApartment() {
        if (SUCCEEDED(Result)) {
            CoUninitialize();
        }
    }
    TComApartment(const TComApartment&) = delete;
    TComApartment& operator=(const TComApartment&) = delete;
    TComApartment(TComApartment&&) = delete;
    TComApartment& operator=(TComApartment&&) = delete;

    [[nodiscard]] bool Entered() const { return SUCCEEDED(Result); }

private:
    const HRESULT Result;
};

struct TTaskMemory {
    void operator()(wchar_t* Text) const { CoTaskMemFree(Text); }
};

// The patterns of "Name (*.a *.b)" as the dialog takes them: "*.a;*.b".
QString Patterns(const QString& Filter) {
    const qsizetype Open = Filter.lastIndexOf(u'(');
    const qsizetype Close = Filter.lastIndexOf(u')');
    if (Open < 0 || Close < Open) {
        return Filter;
    }
    return Filter.mid(Open + 1, Close - Open - 1).split(u' ', Qt::SkipEmptyParts).join(u';');
}

} // namespace

std::optional<QString> ChooseWithDialog(QWidget* Parent, const QString& Directory,
                                        const QString& Filter) {
    const TComApartment Apartment;
    if (!Apartment.Entered()) {
        return std::nullopt;
    }
    ComPtr<IFileOpenDialog> Dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&Dialog)))) {
        return std::nullopt;
    }
    // The dialog's own options but one: a name that does not exist may be typed.
    FILEOPENDIALOGOPTIONS Options = 0;
    if (FAILED(Dialog->GetOptions(&Options)) ||
        FAILED(Dialog->SetOptions((Options | FOS_FORCEFILESYSTEM) & ~FOS_FILEMUSTEXIST))) {
        return std::nullopt;
    }
    // The folder is set, not only defaulted, so that every use starts in it again rather than
    // where the user last went.
    ComPtr<IShellItem> Folder;
    if (SUCCEEDED(
            SHCreateItemFromParsingName(QDir::toNativeSeparators(Directory).toStdWString().c_str(),
                                        nullptr, IID_PPV_ARGS(&Folder)))) {
        (void)Dialog->SetFolder(Folder.Get());
    }
    const std::wstring Name = Filter.toStdWString();
    const std::wstring Pattern = Patterns(Filter).toStdWString();
    const COMDLG_FILTERSPEC Type{.pszName = Name.c_str(), .pszSpec = Pattern.c_str()};
    (void)Dialog->SetFileTypes(1, &Type);
    (void)Dialog->SetFileName(L"");
    const HWND Owner =
        Parent != nullptr ? reinterpret_cast<HWND>(Parent->window()->winId()) : nullptr;
    ComPtr<IShellItem> Chosen;
    if (FAILED(Dialog->Show(Owner)) || FAILED(Dialog->GetResult(&Chosen))) {
        return std::nullopt; // cancelled, or the dialog could not be shown
    }
    wchar_t* Path = nullptr;
    if (FAILED(Chosen->GetDisplayName(SIGDN_FILESYSPATH, &Path))) {
        return std::nullopt;
    }
    const std::unique_ptr<wchar_t, TTaskMemory> Owned(Path);
    return QString::fromWCharArray(Owned.get());
}

} // namespace quorvane
