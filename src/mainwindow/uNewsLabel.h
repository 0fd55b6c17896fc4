#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>

// A rectangle with exclusive right and bottom edges whose right edge may lie left of its left edge
// (an emptied title keeps its computed, possibly negative, right edge).
struct TTextRect
{
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    bool Contains(const QPoint& p) const { return p.x() >= Left && p.x() < Right && p.y() >= Top && p.y() < Bottom; }
    bool operator==(const TTextRect&) const = default;
};

// One line: the news title, cut with an ellipsis when there is no room, then the "подробнее>>>" link,
// always whole, right after it. Only the link reacts to the mouse; Tab reaches it and Enter or Space
// opens it. Paints no background of its own.
class TNewsLabel : public QWidget
{
public:
    using TMoreClick = std::function<void(QObject* sender)>;

    explicit TNewsLabel(QWidget* parent = nullptr);

    void SetTitle(const QString& text);
    const QString& Title() const { return FTitle; }
    const QString& MoreText() const { return FMoreText; }

    TMoreClick FOnMoreClick;

    // Where the title and the link are drawn, in client coordinates; lays the line out when needed.
    TTextRect TitleRect();
    TTextRect MoreRect();
    bool LayoutValid() const { return FLayoutValid; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void CalcLayout();
    void EnsureLayout();
    void MoreClickAt(const QPoint& pos);

    QString FTitle;
    QString FShownTitle; // the title as drawn: whole, or cut with an ellipsis when it has no room
    const QString FMoreText;
    TTextRect FTitleRect;
    TTextRect FMoreRect;
    bool FLayoutValid = false;
    int FLayoutWidth = 0;
    bool FPressed = false;
};
