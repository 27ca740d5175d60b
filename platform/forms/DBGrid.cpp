#include "forms/DBGrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "ibx/DataSetModel.h"

namespace {

constexpr int kIndicatorWidth = 12;

// The narrow column at the left whose mark shows the query's current row.
class IndicatorHeader : public QHeaderView {
 public:
  explicit IndicatorHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsClickable(false);
    setFixedWidth(kIndicatorWidth);
  }
  void SetDataSetModel(const ibx::DataSetModel* model) { dataSetModel_ = model; }
  // Every section has the same size: none is measured, which would cost a text layout for each
  // of hundreds of rows whenever rows are taken in.
  QSize sizeHint() const override { return {kIndicatorWidth, defaultSectionSize()}; }

 protected:
  QSize sectionSizeFromContents(int) const override {
    return {kIndicatorWidth, defaultSectionSize()};
  }
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
    // The base leaves the painter clipped to nothing; the mark needs the section's own clip.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (!dataSetModel_ || logicalIndex != dataSetModel_->currentRow()) return;
    const int size = std::max(3, std::min(rect.width(), rect.height()) / 2 - 1);
    const QPoint centre = rect.center();
    const QPoint points[3] = {{centre.x() - size / 2, centre.y() - size},
                              {centre.x() - size / 2, centre.y() + size},
                              {centre.x() + size / 2 + 1, centre.y()}};
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(palette().windowText());
    painter->drawPolygon(points, 3);
    painter->restore();
  }

 private:
  const ibx::DataSetModel* dataSetModel_ = nullptr;
};

bool IsNavigationKey(int key) {
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return true;
    default:
      return false;
  }
}

}  // namespace

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent) {
  setVerticalHeader(new IndicatorHeader(this));
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setTabKeyNavigation(true);
  setShowGrid(true);
  setWordWrap(false);
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  FitRowsToFont();
  QScrollBar* bar = verticalScrollBar();
  connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar](int action) {
    const bool dragged = action == QAbstractSlider::SliderMove && bar->isSliderDown();
    // The fetch shrinks the thumb under the mouse, and the drag's later moves, reckoned from the
    // old grip, would take the view back up: the thumb stays at the end until it is let go.
    if (dragged && dragReachedTheEnd_) {
      bar->setSliderPosition(bar->maximum());
      return;
    }
    if ((action == QAbstractSlider::SliderToMaximum || dragged) &&
        bar->sliderPosition() >= bar->maximum()) {
      dragReachedTheEnd_ = GoToLastRow() && dragged;
      bar->setSliderPosition(bar->maximum());
    }
  });
  connect(bar, &QAbstractSlider::sliderReleased, this, [this] {
    if (!dragReachedTheEnd_) return;
    dragReachedTheEnd_ = false;
    scrollTo(currentIndex());
  });
}

void TDBGrid::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  if (event->type() == QEvent::FontChange) FitRowsToFont();
}

// Rows as tall as a line of the grid's font and a little room, as the legacy grid drew them.
void TDBGrid::FitRowsToFont() {
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 5);
  UpdateFetchBatch();
}

TDBGrid::~TDBGrid() = default;

TDataSource* TDBGrid::DataSource() const noexcept {
  return model_ ? model_->dataSource() : nullptr;
}
ibx::DataSetModel* TDBGrid::DataSetModel() const noexcept {
  return model_;
}

void TDBGrid::SetDataSource(TDataSource* source) {
  if (source == DataSource()) return;
  ibx::DataSetModel* oldModel = model_;
  QItemSelectionModel* oldSelection = selectionModel();
  model_ = source ? new ibx::DataSetModel(source, this) : nullptr;
  setModel(model_);
  static_cast<IndicatorHeader*>(verticalHeader())->SetDataSetModel(model_);
  delete oldSelection;
  delete oldModel;
  if (!model_) return;
  connect(model_, &QAbstractItemModel::modelReset, this, &TDBGrid::BuildColumns);
  connect(model_, &ibx::DataSetModel::currentRowChanged, this, &TDBGrid::FollowCurrentRow);
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            if (current.isValid()) model_->setCurrentRow(current.row());
          });
  BuildColumns();
  UpdateFetchBatch();
}

void TDBGrid::BuildColumns() {
  if (!model_) return;
  QHeaderView* header = horizontalHeader();
  // Columns the operator moved go back to the select list's order.
  for (int logical = 0; logical < header->count(); ++logical) {
    const int visual = header->visualIndex(logical);
    if (visual != logical) header->moveSection(visual, logical);
  }
  if (!model_->isActive()) {
    for (int column = 0; column < model_->columnCount(); ++column) {
      setColumnWidth(column, header->defaultSectionSize());
    }
    return;
  }
  const int digitWidth = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  const QFontMetrics titleMetrics(header->font());
  // The header draws its margins around the title, so they count for the title to be read whole.
  const int titleMargins =
      2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  for (int column = 0; column < model_->columnCount(); ++column) {
    const int characters =
        model_->headerData(column, Qt::Horizontal, ibx::DataSetModel::DisplayWidthRole).toInt();
    const QString title = model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    setColumnWidth(column, std::max(characters * digitWidth + 4,
                                    titleMetrics.horizontalAdvance(title) + 4 + titleMargins));
  }
}

void TDBGrid::FollowCurrentRow(int row) {
  if (!model_) return;
  verticalHeader()->viewport()->update();
  if (row < 0 || row >= model_->rowCount()) return;
  const QModelIndex current = currentIndex();
  if (current.isValid() && current.row() == row) return;
  const QModelIndex target = model_->index(row, current.isValid() ? current.column() : 0);
  setCurrentIndex(target);
  scrollTo(target);
  // The query moved on its own, as in a copy that runs without the event loop: paint now, so
  // the operator sees the row walk (the model calls this at most about 30 times a second).
  viewport()->repaint();
  verticalHeader()->viewport()->repaint();
}

void TDBGrid::MoveCell(bool next) {
  const QHeaderView* header = horizontalHeader();
  const QModelIndex current = currentIndex();
  if (!current.isValid()) {
    if (model_->rowCount() > 0) setCurrentIndex(model_->index(0, header->logicalIndex(0)));
    return;
  }
  int row = current.row();
  int visual = header->visualIndex(current.column());
  if (next) {
    if (visual + 1 < header->count()) {
      ++visual;
    } else {
      if (row + 1 >= model_->rowCount() && model_->canFetchMore({})) model_->fetchMore({});
      if (row + 1 >= model_->rowCount()) return;
      ++row;
      visual = 0;
    }
  } else if (visual > 0) {
    --visual;
  } else {
    if (row == 0) return;
    --row;
    visual = header->count() - 1;
  }
  setCurrentIndex(model_->index(row, header->logicalIndex(visual)));
}

void TDBGrid::GoToRow(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  const QModelIndex current = currentIndex();
  const int column = current.isValid() ? current.column() : horizontalHeader()->logicalIndex(0);
  const QModelIndex target = model_->index(row, column);
  setCurrentIndex(target);
  scrollTo(target);
}

bool TDBGrid::GoToLastRow() {
  if (!model_ || !model_->isActive() || !model_->fetchAll()) return false;
  GoToRow(model_->rowCount() - 1);
  return true;
}

bool TDBGrid::focusNextPrevChild(bool next) {
  if (model_ && model_->isActive()) MoveCell(next);
  // Tab and Shift+Tab never take the focus out of the grid.
  return true;
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
  const bool active = model_ && model_->isActive();
  const int key = event->key();
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  if (IsNavigationKey(key) && !active) {
    event->accept();
    return;
  }
  // Ctrl+Home and Ctrl+End go to the query's first and last row, whatever is fetched so far.
  if ((key == Qt::Key_Home || key == Qt::Key_End) && (modifiers & Qt::ControlModifier)) {
    if (key == Qt::Key_End)
      GoToLastRow();
    else
      GoToRow(0);
    event->accept();
    return;
  }
  if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
    MoveCell(key == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier));
    event->accept();
    return;
  }
  // Nothing can be changed: insert, delete and typing do nothing and show nothing.
  const bool typing = !event->text().isEmpty() && event->text().front().isPrint() &&
                      !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  if (key == Qt::Key_Insert || (key == Qt::Key_Delete && (modifiers & Qt::ControlModifier)) ||
      typing) {
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void TDBGrid::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  UpdateFetchBatch();
}

void TDBGrid::UpdateFetchBatch() {
  if (!model_) return;
  const int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
  // Every row that shows, even in part, and one below them, so that the view has what it shows
  // without asking for more.
  model_->setFetchBatch((viewport()->height() + rowHeight - 1) / rowHeight + 1);
}
