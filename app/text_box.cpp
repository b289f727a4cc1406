// SPDX-License-Identifier: MIT
#include "app/text_box.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>

#include <algorithm>
#include <vector>

namespace tavo {

namespace {

constexpr int kContinuationProperty = QTextFormat::UserProperty;

// The characters at which QTextCursor::insertText starts a new paragraph; CR LF
// counts as one.
bool IsParagraphBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) ||
           c == QChar(0xFDD1);
}

// Calls show(piece, continuation) for each paragraph in which the text is shown.
template <class Show> void ForEachParagraph(QStringView text, Show show) {
    qsizetype lineStart = 0;
    for (;;) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < text.size() && !IsParagraphBreak(text[lineEnd]))
            ++lineEnd;
        QStringView line = text.sliced(lineStart, lineEnd - lineStart);
        bool continuation = false;
        do {
            qsizetype length = std::min<qsizetype>(line.size(), TTextBox::kPieceLength);
            if (length < line.size() && line[length - 1].isHighSurrogate())
                --length; // a pair stays in one piece
            show(line.first(length), continuation);
            line = line.sliced(length);
            continuation = true;
        } while (!line.isEmpty());
        if (lineEnd == text.size())
            return;
        const bool crLf =
            text[lineEnd] == u'\r' && lineEnd + 1 < text.size() && text[lineEnd + 1] == u'\n';
        lineStart = lineEnd + (crLf ? 2 : 1);
    }
}

QTextBlockFormat Marked(QTextBlockFormat format, bool continuation) {
    if (continuation)
        format.setProperty(kContinuationProperty, true);
    else
        format.clearProperty(kContinuationProperty);
    return format;
}

void Mark(QTextCursor& cursor, bool continuation) {
    cursor.setBlockFormat(Marked(cursor.blockFormat(), continuation));
}

} // namespace

TTextBox::TTextBox(QWidget* parent) : QPlainTextEdit(parent) {}

bool TTextBox::IsContinuation(const QTextBlock& block) {
    return block.isValid() && block.blockFormat().boolProperty(kContinuationProperty);
}

QString TTextBox::Text() const {
    return TextBetween(0, document()->characterCount() - 1, QStringLiteral("\r\n"));
}

void TTextBox::SetText(const QString& text) {
    QString paragraphs;
    paragraphs.reserve(text.size());
    std::vector<int> continuations;
    int number = 0;
    ForEachParagraph(text, [&](QStringView piece, bool continuation) {
        if (number > 0)
            paragraphs += u'\n';
        paragraphs += piece;
        if (continuation)
            continuations.push_back(number);
        ++number;
    });
    setPlainText(paragraphs);
    if (continuations.empty())
        return;
    // The marks belong to the text just set, not to a step the user can undo; in
    // one edit block, Qt lays the paragraphs out once, and only where shown.
    QTextDocument* document = this->document();
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (const int continuation : continuations) {
        cursor.setPosition(document->findBlockByNumber(continuation).position());
        Mark(cursor, true);
    }
    cursor.endEditBlock();
    document->setUndoRedoEnabled(true);
}

QString TTextBox::TextBetween(int start, int end, const QString& lineBreak) const {
    QString text;
    for (QTextBlock block = document()->findBlock(start);
         block.isValid() && block.position() <= end; block = block.next()) {
        // The break before this paragraph lies in the range; a piece's is not text.
        if (block.position() > start && !IsContinuation(block))
            text += lineBreak;
        const int from = std::max(start - block.position(), 0);
        const int to = std::min(end - block.position(), block.length() - 1);
        text += QStringView(block.text()).sliced(from, to - from);
    }
    text.replace(QChar::LineSeparator, lineBreak); // Shift+Enter
    return text;
}

bool TTextBox::HasContinuationBetween(int start, int end) const {
    for (QTextBlock block = document()->findBlock(start).next();
         block.isValid() && block.position() <= end; block = block.next())
        if (IsContinuation(block))
            return true;
    return false;
}

void TTextBox::InsertLines(QTextCursor& cursor, const QString& text) {
    cursor.removeSelectedText();
    bool first = true;
    ForEachParagraph(text, [&](QStringView piece, bool continuation) {
        if (!first)
            cursor.insertBlock(Marked(cursor.blockFormat(), continuation));
        cursor.insertText(piece.toString());
        first = false;
    });
}

void TTextBox::keyPressEvent(QKeyEvent* event) {
    QTextCursor cursor = textCursor();
    const bool plainKey = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plainKey && !cursor.hasSelection() && !isReadOnly()) {
        // Between two pieces lies no character: Backspace and Delete reach past the
        // boundary to the character beyond it, in one step to undo.
        const auto deleteAcross = [&](auto atBoundary, auto deleteOne, auto atLimit) {
            cursor.beginEditBlock();
            while (atBoundary())
                deleteOne(); // joins the pieces; the first keeps its mark
            if (!atLimit())
                deleteOne();
            cursor.endEditBlock();
            setTextCursor(cursor);
            event->accept();
        };
        const auto atPieceStart = [&] {
            return cursor.atBlockStart() && IsContinuation(cursor.block());
        };
        const auto atPieceEnd = [&] {
            return cursor.atBlockEnd() && IsContinuation(cursor.block().next());
        };
        if (event->key() == Qt::Key_Backspace && atPieceStart()) {
            deleteAcross(
                atPieceStart, [&] { cursor.deletePreviousChar(); },
                [&] { return cursor.atStart(); });
            return;
        }
        if (event->key() == Qt::Key_Delete && atPieceEnd()) {
            deleteAcross(
                atPieceEnd, [&] { cursor.deleteChar(); }, [&] { return cursor.atEnd(); });
            return;
        }
    }
    const int paragraphs = blockCount();
    QPlainTextEdit::keyPressEvent(event);
    // Enter splits a paragraph, and the new one copies its format: the part after
    // the cursor starts a real line, never a piece.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    QTextCursor after = textCursor();
    if (enter && blockCount() > paragraphs && IsContinuation(after.block())) {
        after.joinPreviousEditBlock();
        Mark(after, false);
        after.endEditBlock();
    }
}

QMimeData* TTextBox::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    if (!HasContinuationBetween(cursor.selectionStart(), cursor.selectionEnd()))
        return QPlainTextEdit::createMimeDataFromSelection();
    auto* data = new QMimeData;
    data->setText(
        TextBetween(cursor.selectionStart(), cursor.selectionEnd(), QStringLiteral("\n")));
    return data;
}

void TTextBox::insertFromMimeData(const QMimeData* source) {
    if (isReadOnly() || !source || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    InsertLines(cursor, source->text());
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

} // namespace tavo
