#pragma once

#include <QString>

#include <functional>

class QWidget;

// A question with two answers. The "no" answer is the default and what Escape or the close box give,
// so that a stray Enter never does the irreversible thing.
struct TQuestion
{
    QString Title;
    QString Text;
    QString YesText;
    QString NoText;
};

// Shows `question` modal to `parent`'s window, without a nested event loop: `answered` runs later with
// true for "yes". Nothing runs when `parent` is gone before the answer.
void AskQuestion(QWidget* parent, const TQuestion& question, std::function<void(bool yes)> answered);

// Tests answer instead of the member: the handler gets each question and returns the answer, which is
// then delivered as the real box would. An empty handler restores the box.
using TQuestionHandler = std::function<bool(const TQuestion& question)>;
void SetQuestionHandlerForTest(TQuestionHandler handler);
