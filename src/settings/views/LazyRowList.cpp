/*
 * Builds only the rows of a long list that lie in or near the visible part of the nearest
 * enclosing scroll area, and places them at precomputed tops. setRows takes callbacks for a row's
 * key, height and widget. measure turns the heights into tops and a total height for one width,
 * which the layout reads through heightForWidth. placeVisibleRows runs after every resize, move,
 * show, scroll or viewport resize: it builds the rows that came into range, drops those that left
 * it, and reuses rows left from the previous setRows whose keys match.
 */
#include "settings/views/LazyRowList.h"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollBar>

namespace qm {
namespace {

// Rows kept built beyond the visible part, so that a short scroll finds them ready.
constexpr int kOverscan = 400;
// The part taken as visible while the list is in no scroll area or not on screen.
constexpr int kUnscrolledHeight = 1200;

}  // namespace

// The vertical policy is fixed, with height-for-width, so the layout gives the list exactly the
// total that measure works out for its width.
LazyRowList::LazyRowList(int spacing, QWidget* parent) : QWidget(parent), spacing_(spacing)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void LazyRowList::drop(QWidget* row)
{
    // A row's own button may be the one being clicked.
    row->hide();
    // hide takes the row off screen at once, while deleteLater waits until control is back in the
    // event loop.
    row->deleteLater();
}

void LazyRowList::setRows(int count, Key key, Height height, Build build)
{
    // Each built row becomes a spare under its key; a second row with a key already spare is
    // dropped, so equal keys keep one widget.
    for (auto& [index, built] : built_) {
        if (!spare_.emplace(built.key, built.row).second) {
            drop(built.row);
        }
    }
    built_.clear();
    count_ = count;
    key_ = std::move(key);
    height_ = std::move(height);
    build_ = std::move(build);
    // Forces measure to ask the new height callback again, even at an unchanged width.
    measuredWidth_ = -1;
    // Makes the parent layout ask heightForWidth again for the new total.
    updateGeometry();
    placeVisibleRows();
}

QWidget* LazyRowList::builtRow(int index) const
{
    const auto found = built_.find(index);
    return found == built_.end() ? nullptr : found->second.row;
}

void LazyRowList::measure(int width) const
{
    // Only a new width, or the reset done in setRows, measures all rows again; otherwise the
    // heights and tops stay valid.
    if (width == measuredWidth_) {
        return;
    }
    measuredWidth_ = width;
    heights_.resize(static_cast<std::size_t>(count_));
    tops_.resize(static_cast<std::size_t>(count_));
    int top = 0;
    for (int i = 0; i < count_; ++i) {
        const auto at = static_cast<std::size_t>(i);
        heights_[at] = height_(i, width);
        tops_[at] = top;
        // Example: heights 30, 40 and 50 with spacing 6 give tops 0, 36 and 82, and total_ becomes
        // 138 - 6 = 132, with no spacing after the last row.
        top += heights_[at] + spacing_;
    }
    total_ = count_ > 0 ? top - spacing_ : 0;
}

int LazyRowList::heightForWidth(int width) const
{
    measure(width);
    return total_;
}

QSize LazyRowList::sizeHint() const
{
    // Before the list is laid out its width may be 0; a floor of 200 keeps the hint's height from
    // being measured at a useless width.
    const int width = std::max(this->width(), 200);
    return {width, heightForWidth(width)};
}

QSize LazyRowList::minimumSizeHint() const
{
    return {0, 0};
}

void LazyRowList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeVisibleRows();
}

void LazyRowList::moveEvent(QMoveEvent* event)
{
    // The page lays the list out again when its rows change: what is in view
    // moves with it.
    QWidget::moveEvent(event);
    placeVisibleRows();
}

void LazyRowList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The enclosing scroll area is looked for on show, once the list sits in a parent chain that
    // can be searched.
    watchScrollArea();
    placeVisibleRows();
}

bool LazyRowList::eventFilter(QObject* watched, QEvent* event)
{
    // A viewport resize changes what is visible without moving the list or scrolling it.
    if (area_ && watched == area_->viewport() && event->type() == QEvent::Resize) {
        placeVisibleRows();
    }
    return QWidget::eventFilter(watched, event);
}

void LazyRowList::watchScrollArea()
{
    // The first scroll area found is kept, and later shows do not search again.
    if (area_) {
        return;
    }
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        // The nearest ancestor wins when the list is nested in more than one scroll area.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) {
            area_ = area;
            break;
        }
    }
    if (area_) {
        connect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeVisibleRows(); });
        area_->viewport()->installEventFilter(this);
    }
}

void LazyRowList::placeVisibleRows()
{
    // With no rows or no width nothing is placed, and spares kept from the previous setRows are
    // deleted.
    if (count_ == 0 || width() <= 0) {
        for (auto& [key, row] : spare_) {
            drop(row);
        }
        spare_.clear();
        return;
    }
    measure(width());
    // builtWidth_ is kept apart from measuredWidth_: measure can run at other widths for
    // heightForWidth without the rows being rebuilt.
    if (builtWidth_ != width()) {
        // Every row is as wide as the list: the built ones are built again.
        for (auto& [index, built] : built_) {
            drop(built.row);
        }
        built_.clear();
        for (auto& [key, row] : spare_) {
            drop(row);
        }
        spare_.clear();
        builtWidth_ = width();
    }
    int from = 0;
    int to = kUnscrolledHeight;
    if (area_ && isVisible()) {
        // The viewport's top-left in list coordinates: with the list scrolled 300 down, from is
        // 300 and to is 300 plus the viewport height.
        const QPoint origin = mapFrom(area_->viewport(), QPoint(0, 0));
        from = origin.y();
        to = from + area_->viewport()->height();
    }
    from -= kOverscan;
    to += kOverscan;
    // upper_bound finds the first top beyond from, so one less is the row covering from. With tops
    // 0, 36, 82 and from 50, it points at index 2 and row 1 is first; a from below 0 gives -1,
    // clamped to 0.
    const auto first = std::upper_bound(tops_.begin(), tops_.end(), from) - tops_.begin() - 1;
    const int firstShown = static_cast<int>(std::max<std::ptrdiff_t>(first, 0));
    int lastShown = firstShown;
    // Rows are added while the next one starts above to, so the last row may reach past it.
    while (lastShown + 1 < count_ && tops_[static_cast<std::size_t>(lastShown + 1)] < to) {
        ++lastShown;
    }
    // Rows out of range are dropped; rows still in range keep their widget and position.
    for (auto it = built_.begin(); it != built_.end();) {
        if (it->first < firstShown || it->first > lastShown) {
            drop(it->second.row);
            it = built_.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = firstShown; i <= lastShown; ++i) {
        if (built_.count(i)) {
            continue;
        }
        const auto at = static_cast<std::size_t>(i);
        std::string key = key_(i);
        QWidget* row = nullptr;
        // A spare with the same key looks the same at this width, so it is moved into place rather
        // than built; it is already a child of the list.
        if (const auto spare = spare_.find(key); spare != spare_.end()) {
            row = spare->second;
            spare_.erase(spare);
        } else {
            row = build_(i, width());
            // Built rows are parented to the list, which then owns them.
            row->setParent(this);
        }
        row->setGeometry(0, tops_[at], width(), heights_[at]);
        row->show();
        built_[i] = Built{row, std::move(key)};
    }
    // What was built for the rows set before and is not shown now.
    for (auto& [key, row] : spare_) {
        drop(row);
    }
    spare_.clear();
}

}  // namespace qm
