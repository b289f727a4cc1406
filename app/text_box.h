// SPDX-License-Identifier: MIT
#pragma once
// A multi-line text box whose text is its lines joined by CR LF.
//
// Qt lays out a paragraph whole, so one line of a million characters takes most
// of a second to show. A line longer than kPieceLength is therefore shown as
// pieces in paragraphs of their own, each after the first marked as a
// continuation. The box's text, copy and drag join the pieces again; a line break
// that is typed or pasted is a real one.
#include <QPlainTextEdit>

namespace tavo {

class TTextBox : public QPlainTextEdit {
    Q_OBJECT

  public:
    static constexpr int kPieceLength = 16384;

    explicit TTextBox(QWidget* parent = nullptr);

    QString Text() const;              // lines joined by CR LF
    void SetText(const QString& text); // replaces the whole text, clears undo

    // Whether the paragraph only continues the line of the one before it.
    static bool IsContinuation(const QTextBlock& block);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;

  private:
    QString TextBetween(int start, int end, const QString& lineBreak) const;
    bool HasContinuationBetween(int start, int end) const;
    // Inserts text at the cursor: its line breaks as real ones, long lines as pieces.
    void InsertLines(QTextCursor& cursor, const QString& text);
};

} // namespace tavo
