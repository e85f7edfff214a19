// Answers the program's modal dialogs as a user would: a timer finds each dialog as the active
// modal widget and works its controls.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <functional>

namespace quorvane::test {

// Answers each modal dialog of kind TDialog that is shown, in turn, with the next answer; a
// dialog that finds no answer left is rejected and counted. The timer goes with the object, so
// nothing of it reaches a later test.
template <typename TDialog> class TAnswers {
public:
    using TAnswer = std::function<void(TDialog&)>;

    explicit TAnswers(std::deque<TAnswer> Answers) : Answers(std::move(Answers)) {
        Timer.setInterval(5);
        QObject::connect(&Timer, &QTimer::timeout, &Timer, [this] { Look(); });
        Timer.start();
    }

    int Unexpected = 0;
    [[nodiscard]] bool AllGiven() const { return Answers.empty(); }

private:
    void Look() {
        auto* Dialog = qobject_cast<TDialog*>(QApplication::activeModalWidget());
        if (Dialog == nullptr || !Dialog->isVisible()) {
            return;
        }
        // A dialog still open after its answer did not take it; no other answer is for it.
        if (Answers.empty() || Dialog == Answered) {
            ++Unexpected;
            Dialog->reject();
            return;
        }
        const TAnswer Answer = std::move(Answers.front());
        Answers.pop_front();
        Answered = Dialog;
        Answer(*Dialog);
    }

    std::deque<TAnswer> Answers;
    QPointer<TDialog> Answered;
    QTimer Timer;
};

// What an error box showed.
struct TBoxSeen {
    QString Caption;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons;
    QStringList ButtonTexts; // without their mnemonics' ampersands
    QMessageBox::StandardButton Default = QMessageBox::NoButton;
};

inline TBoxSeen Look(QMessageBox& Box) {
    TBoxSeen Seen{Box.windowTitle(), Box.text(), Box.icon(), Box.standardButtons(), {}, {}};
    for (const QAbstractButton* Button : Box.buttons()) {
        Seen.ButtonTexts << Button->text().remove(u'&');
    }
    if (Box.defaultButton() != nullptr) {
        Seen.Default = Box.standardButton(Box.defaultButton());
    }
    return Seen;
}

} // namespace quorvane::test
