#include "app/QuorvaneFormMain.h"

#include "app/WindowLayout.h"
#include "report/DateTimeTexts.h"
#include "report/Press.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

using namespace quorvane;

namespace {

// U+2028 in UTF-8, the encoding the memo's lines are collected in.
constexpr std::string_view LineSeparator = "\xE2\x80\xA8";

// The designed faces are Windows' own. Where one is missing, a face made to its measures
// stands in, so the texts keep the widths the layout was drawn for.
void AddFaceSubstitutes() {
    const auto Add = [](const QString& Family, const QStringList& Substitutes) {
        if (QFont::substitutes(Family).isEmpty()) {
            QFont::insertSubstitutions(Family, Substitutes);
        }
    };
    Add(QStringLiteral("Times New Roman"),
        {QStringLiteral("Liberation Serif"), QStringLiteral("Tinos")});
    Add(QStringLiteral("Courier New"),
        {QStringLiteral("Liberation Mono"), QStringLiteral("Cousine")});
    Add(QStringLiteral("MS Sans Serif"),
        {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("DejaVu Sans")});
}

void Place(QWidget& Control, const layout::TPlace& Design) {
    Control.setGeometry(Design.Left, Design.Top, Design.Width, Design.Height);
}

// Sets Role in Colours to the system's colour in every group, so that a control given Colours
// no longer inherits the window's purple or yellow for it.
void TakeSystemColour(QPalette& Colours, QPalette::ColorRole Role) {
    const QPalette System = QApplication::palette();
    for (int Group = 0; Group < QPalette::NColorGroups; ++Group) {
        const auto InGroup = static_cast<QPalette::ColorGroup>(Group);
        Colours.setBrush(InGroup, Role, System.brush(InGroup, Role));
    }
}

// One step of the user's undo history: the text it replaced at Position and the text it put
// there.
struct TUserEdit {
    int Position = 0;
    QString Before;
    QString After;
};

// The text of Document between From and To; a paragraph break reads as U+2029, which
// QTextCursor::insertText turns back into one.
QString TextBetween(QTextDocument& Document, int From, int To) {
    QTextCursor Cursor(&Document);
    Cursor.setPosition(From);
    Cursor.setPosition(To, QTextCursor::KeepAnchor);
    return Cursor.selectedText();
}

// Replaces Length characters at Position by Text, as one step of the history when it is on.
void Replace(QTextDocument& Document, int Position, qsizetype Length, const QString& Text) {
    QTextCursor Cursor(&Document);
    Cursor.beginEditBlock();
    Cursor.setPosition(Position);
    Cursor.setPosition(Position + static_cast<int>(Length), QTextCursor::KeepAnchor);
    Cursor.removeSelectedText();
    Cursor.insertText(Text);
    Cursor.endEditBlock();
}

// Redoes the next step of Document's history and reads it back as an edit: the span the
// redo changed, after it and, by undoing and redoing it once more, before it.
TUserEdit RedoAndRead(QTextDocument& Document) {
    bool Changed = false;
    int From = 0;
    int To = 0;
    int Growth = 0;
    const QMetaObject::Connection Watch = QObject::connect(
        &Document, &QTextDocument::contentsChange, [&](int Position, int Removed, int Added) {
            // The union of every change of the step, in the document as it is after it.
            To = Changed ? std::max(To, Position + Removed) + Added - Removed : Position + Added;
            From = Changed ? std::min(From, Position) : Position;
            Growth += Added - Removed;
            Changed = true;
        });
    Document.redo();
    // Qt may count the closing paragraph break that no cursor can select.
    const int AfterTo = std::min(To, Document.characterCount() - 1);
    TUserEdit Edit{.Position = From, .Before = {}, .After = TextBetween(Document, From, AfterTo)};
    Document.undo();
    Edit.Before = TextBetween(Document, From, std::min(To - Growth, Document.characterCount() - 1));
    Document.redo();
    QObject::disconnect(Watch);
    return Edit;
}

// Collects the lines of one press and hands them to the text box in one append when the
// press ends, however it ends, so a failure keeps every line produced before it. The lines
// are joined by line separators (U+2028), which toPlainText() gives back as '\n', so that a
// press is one paragraph: the text box keeps a layout for every paragraph it has once shown
// and never frees it, and with one paragraph a line the window held twice the memory of its
// text after thousands of consultations.
class TMemoBatch final : public IMemoSink {
public:
    explicit TMemoBatch(QPlainTextEdit& Memo) : Memo(Memo) {}
    TMemoBatch(const TMemoBatch&) = delete;
    TMemoBatch& operator=(const TMemoBatch&) = delete;
    ~TMemoBatch() {
        if (Lines.empty()) {
            return;
        }
        // The program's own lines are no edits of the user's to undo, and kept in the history
        // they would let it grow with every consultation; but Qt keeps no append out of the
        // history except by turning it off, which empties it. So the user's steps are read out
        // first and made again behind the append, each to the same effect: the lines go after
        // the paragraph break that ends the user's text, beyond every place a step touched.
        // Into an empty box the lines go without that break, and a step made again would land
        // in the first of them, so there the history goes, with nothing of it on screen.
        QTextDocument& Document = *Memo.document();
        const QString Text = QString::fromUtf8(Lines.data(), static_cast<qsizetype>(Lines.size()));
        if (Document.isEmpty() || (!Document.isUndoAvailable() && !Document.isRedoAvailable())) {
            Document.setUndoRedoEnabled(false);
            Memo.appendPlainText(Text);
            Document.setUndoRedoEnabled(true);
            return;
        }
        const QTextCursor Cursor = Memo.textCursor();
        const int Anchor = Cursor.anchor();
        const int Position = Cursor.position();
        QScrollBar& Bar = *Memo.verticalScrollBar();
        const bool AtBottom = Bar.value() >= Bar.maximum();
        const int Scrolled = Bar.value();

        // Every step, from the oldest to undo to the last to redo, counted as they are taken:
        // Qt's own counts are of its edits, several of which may make one step.
        int Undos = 0;
        for (; Document.isUndoAvailable(); ++Undos) {
            Document.undo();
        }
        std::vector<TUserEdit> History;
        while (Document.isRedoAvailable()) {
            History.push_back(RedoAndRead(Document));
        }
        const int Redos = static_cast<int>(History.size()) - Undos;
        for (int Step = 0; Step < Redos; ++Step) {
            Document.undo();
        }

        Document.setUndoRedoEnabled(false);
        Memo.appendPlainText(Text);
        for (auto Edit = History.crbegin() + Redos; Edit != History.crend(); ++Edit) {
            Replace(Document, Edit->Position, Edit->After.size(), Edit->Before);
        }
        Document.setUndoRedoEnabled(true);
        for (const TUserEdit& Edit : History) {
            Replace(Document, Edit.Position, Edit.Before.size(), Edit.After);
        }
        for (int Step = 0; Step < Redos; ++Step) {
            Document.undo();
        }

        // The steps moved the cursor and the view; they go back to where the user had them,
        // or to the end of the program's lines if the user was following them there.
        if (Memo.textCursor().anchor() != Anchor || Memo.textCursor().position() != Position) {
            QTextCursor Kept(&Document);
            Kept.setPosition(Anchor);
            Kept.setPosition(Position, QTextCursor::KeepAnchor);
            Memo.setTextCursor(Kept);
        }
        Bar.setValue(AtBottom ? Bar.maximum() : Scrolled);
    }

    void AppendLine(std::string_view Text) override {
        if (!Started) {
            Started = true;
        } else {
            Lines += LineSeparator;
        }
        Lines.append(Text);
    }

private:
    QPlainTextEdit& Memo;
    std::string Lines;
    bool Started = false;
};

} // namespace

TQuorvaneFormMain::TQuorvaneFormMain(TQuorvaneState& State, TWindowServices Services,
                                     QWidget* Parent)
    : QMainWindow(Parent), State(State), Services(std::move(Services)) {
    setObjectName(QStringLiteral("QuorvaneFormMain"));
    setWindowTitle(QString::fromLatin1(layout::Caption));

    QPalette Colours = palette();
    Colours.setColor(QPalette::Window, layout::Purple);
    Colours.setColor(QPalette::WindowText, layout::Yellow);
    setPalette(Colours);
    AddFaceSubstitutes();
    setFont(layout::Font(layout::TFace::Window));

    auto* Client = new QWidget(this);
    setCentralWidget(Client);

    TossCoinsButton = new QPushButton(QString::fromLatin1(layout::TossCoinsText), Client);
    TossCoinsButton->setObjectName(QStringLiteral("TossCoinsButton"));
    Place(*TossCoinsButton, layout::TossCoinsPlace);
    TossCoinsButton->setFont(layout::Font(layout::TFace::Window));
    TossCoinsButton->setAccessibleName(TossCoinsButton->text());

    // The labels in the layout's order, which is the order of these fields.
    QLabel** const LabelFields[] = {
        &TitleLabel,         &SubtitleLabel1,
        &SubtitleLabel2,     &SubtitleLabel3,
        &InstructionsLabel0, &InstructionsLabel1,
        &InstructionsLabel2, &InstructionsLabel3,
        &InstructionsLabel4, &InstructionsLabel5,
        &InstructionsLabel6, &InstructionsLabel7,
        &InstructionsLabel8, &Label1,
    };
    static_assert(std::size(LabelFields) == layout::Labels.size());
    for (std::size_t Index = 0; Index < layout::Labels.size(); ++Index) {
        *LabelFields[Index] = AddLabel(layout::Labels[Index]);
    }

    ResultsMemo = new QPlainTextEdit(Client);
    ResultsMemo->setObjectName(QStringLiteral("ResultsMemo"));
    Place(*ResultsMemo, layout::MemoPlace);
    ResultsMemo->setFont(layout::Font(layout::TFace::Memo));
    QPalette MemoColours = ResultsMemo->palette();
    MemoColours.setColor(QPalette::Base, layout::Purple);
    MemoColours.setColor(QPalette::Text, layout::Yellow);
    ResultsMemo->setPalette(MemoColours);
    ResultsMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    ResultsMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ResultsMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ResultsMemo->setTabChangesFocus(true);
    ResultsMemo->setAccessibleName(QStringLiteral("Results"));
    // The scroll bar draws its arrows in the text colours, on the system's light buttons, so
    // the memo's yellow must not reach them. Its outlines stay the window's purple, darkened,
    // which sets the handle off from its track.
    QPalette BarColours = ResultsMemo->verticalScrollBar()->palette();
    for (const auto Role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        TakeSystemColour(BarColours, Role);
    }
    ResultsMemo->verticalScrollBar()->setPalette(BarColours);

    QuorvaneMenu = menuBar();
    QuorvaneMenu->setObjectName(QStringLiteral("QuorvaneMenu"));
    // The menu bar keeps the system's colours, and fills its background with them: the
    // window's purple behind the system's dark text would be hard to read.
    QPalette MenuColours;
    for (int Role = 0; Role < QPalette::NColorRoles; ++Role) {
        TakeSystemColour(MenuColours, static_cast<QPalette::ColorRole>(Role));
    }
    QuorvaneMenu->setPalette(MenuColours);
    QuorvaneMenu->setAutoFillBackground(true);
    File1 = QuorvaneMenu->addMenu(QString::fromLatin1(layout::FileText));
    File1->setObjectName(QStringLiteral("File1"));
    Open1 = File1->addAction(QString::fromLatin1(layout::OpenText));
    Open1->setObjectName(QStringLiteral("Open1"));
    N2 = File1->addSeparator();
    N2->setObjectName(QStringLiteral("N2"));
    Exit1 = File1->addAction(QString::fromLatin1(layout::ExitText));
    Exit1->setObjectName(QStringLiteral("Exit1"));

    ResetButton = new QPushButton(QString::fromLatin1(layout::ResetText), Client);
    ResetButton->setObjectName(QStringLiteral("ResetButton"));
    Place(*ResetButton, layout::ResetPlace);
    ResetButton->setAccessibleName(ResetButton->text());

    setTabOrder(TossCoinsButton, ResultsMemo);
    setTabOrder(ResultsMemo, ResetButton);

    // The controls keep their places when the window is resized; the area below the menu
    // bar keeps its size whatever the menu bar's height.
    move(layout::Left, layout::Top);
    resize(layout::ClientWidth, layout::ClientHeight + QuorvaneMenu->sizeHint().height());

    connect(TossCoinsButton, &QPushButton::clicked, this,
            [this] { Run(&TQuorvaneFormMain::TossCoinsButtonClick, TossCoinsButton); });
    connect(ResetButton, &QPushButton::clicked, this,
            [this] { Run(&TQuorvaneFormMain::ResetButtonClick, ResetButton); });
    connect(Open1, &QAction::triggered, this,
            [this] { Run(&TQuorvaneFormMain::Open1Click, Open1); });
    connect(Exit1, &QAction::triggered, this,
            [this] { Run(&TQuorvaneFormMain::Exit1Click, Exit1); });

    Run(&TQuorvaneFormMain::FormCreate, this);
}

QLabel* TQuorvaneFormMain::AddLabel(const layout::TLabel& Design) {
    auto* Label = new QLabel(QString::fromUtf8(Design.Text), centralWidget());
    Label->setObjectName(QString::fromLatin1(Design.Name));
    Label->setFont(layout::Font(Design.Face));
    Label->move(Design.Left, Design.Top);
    Label->adjustSize();
    return Label;
}

void TQuorvaneFormMain::Run(THandler Handler, QObject* Sender) {
    try {
        (this->*Handler)(Sender);
    } catch (const std::exception& Error) {
        if (!Services.ShowError(this, QString::fromUtf8(Error.what()))) {
            Services.Quit();
        }
    }
}

void TQuorvaneFormMain::FormCreate([[maybe_unused]] QObject* Sender) {
    State.QuorvaneTime.clear();
    State.QuorvanePath = Services.WorkingDirectory().toStdString();
    State.CreationDate = Services.Now().date();
    State.QuorvaneDate = ShortDateText(State.CreationDate, Services.Locale);
    ClearData(State);
    TossCoinsButton->setEnabled(true);
    ResetButton->setEnabled(false);
    State.Change = false;
}

void TQuorvaneFormMain::TossCoinsButtonClick([[maybe_unused]] QObject* Sender) {
    TPressOutcome Outcome = TPressOutcome::LineCast;
    {
        TMemoBatch Memo(*ResultsMemo);
        Outcome = TossCoins(
            State, *Services.Draws, [this] { return Services.Now().time(); }, Services.Locale,
            Memo);
    }
    if (Outcome == TPressOutcome::Completed) {
        HandOver(*TossCoinsButton, *ResetButton);
    }
}

void TQuorvaneFormMain::Open1Click([[maybe_unused]] QObject* Sender) {
    State.LogFile.clear();
    const auto Chosen = Services.ChooseFile(this, QString::fromStdString(State.QuorvanePath),
                                            QStringLiteral("Quorvane Log files (*.txt)"));
    if (!Chosen) {
        return;
    }
    State.LogFile = Chosen->toStdString();
    Services.OpenFile(*Chosen);
}

void TQuorvaneFormMain::Exit1Click([[maybe_unused]] QObject* Sender) {
    close();
}

void TQuorvaneFormMain::ResetButtonClick([[maybe_unused]] QObject* Sender) {
    HandOver(*ResetButton, *TossCoinsButton);
    State.Change = false;
}

void TQuorvaneFormMain::HandOver(QPushButton& Pressed, QPushButton& Next) {
    // Left to itself, Qt would move the focus of a disabled button along the tab chain, into
    // the memo, where the next Space or Enter would type. The focus goes to the button that
    // continues the consultation instead, also after a press that came without the focus (an
    // assistive tool's press action), so the user is taken on to the next step.
    Next.setEnabled(true);
    Next.setFocus(Qt::OtherFocusReason);
    Pressed.setEnabled(false);
}
