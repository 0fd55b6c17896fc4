/*
 * Asks a two-answer question without a nested event loop. When a test handler is set, that handler
 * gives the answer, which is delivered on a later turn of the event loop; otherwise a message box
 * asks. The handler lives in a function-local static, so once set it answers every later question
 * until an empty handler brings the box back.
 */
#include "Question.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {

TQuestionHandler& TestHandler()
{
    static TQuestionHandler handler;
    return handler;
}

} // namespace

void SetQuestionHandlerForTest(TQuestionHandler handler)
{
    TestHandler() = std::move(handler);
}

void AskQuestion(QWidget* parent, const TQuestion& question, std::function<void(bool yes)> answered)
{
    // Tracks the parent, so an answer that arrives after the parent is destroyed is dropped.
    const QPointer<QWidget> guard(parent);
    if (const TQuestionHandler& handler = TestHandler()) {
        const bool yes = handler(question);
        // Delivered from the event loop as the box's answer would be, never inside the asking call.
        QTimer::singleShot(0, parent, [answered = std::move(answered), yes] { answered(yes); });
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Question, question.Title, question.Text, QMessageBox::NoButton, parent);
    // The box deletes itself once closed, so no caller has to free it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* yes = box->addButton(question.YesText, QMessageBox::AcceptRole);
    QPushButton* no = box->addButton(question.NoText, QMessageBox::RejectRole);
    // With "no" as both default and escape button, Enter and Escape each answer false.
    box->setDefaultButton(no);
    box->setEscapeButton(no);
    QObject::connect(box, &QMessageBox::finished, box, [box, yes, guard, answered = std::move(answered)] {
        if (guard)
            answered(box->clickedButton() == yes);
    });
    // open() returns at once; the answer comes only through finished.
    box->open();
}
