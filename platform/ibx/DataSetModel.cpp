#include "ibx/DataSetModel.h"

#include <QTimer>
#include <algorithm>
#include <exception>
#include <limits>

#include "core/Guard.h"
#include "ibx/IBQuery.h"

namespace ibx {
namespace {
// About 30 frames a second: a walk over the query is shown at most this often.
constexpr qint64 kDisplayIntervalNs = 33'000'000;
// Showing a walk takes at most about a twentieth of its time: a slow paint stretches the interval.
constexpr qint64 kWalkShareOfShowing = 20;
}  // namespace

DataSetModel::DataSetModel(TDataSource* source, QObject* parent)
    : QAbstractTableModel(parent), source_(source), flushIntervalNs_(kDisplayIntervalNs) {
  if (source_) source_->AddLink(this);
  takeState();
}

DataSetModel::~DataSetModel() {
  if (source_) source_->RemoveLink(this);
}

TIBQuery* DataSetModel::query() const noexcept {
  return source_ ? source_->DataSet() : nullptr;
}

// Without an open query the snapshot becomes one column, no rows and current row -1. That lone
// column is the untitled one headerData answers for.
void DataSetModel::takeState() noexcept {
  TIBQuery* q = query();
  active_ = q && q->Active();
  shownColumns_ = active_ ? q->FieldCount() : 1;
  shownRows_ = active_ ? q->RecordCount() : 0;
  shownCurrentRow_ = active_ ? q->RecNo() : -1;
}

int DataSetModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shownRows_;
}

int DataSetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shownColumns_;
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !active_ || !index.isValid() || index.row() >= shownRows_) {
    return {};
  }
  try {
    return QString::fromStdString(query()->DisplayText(index.row(), index.column()));
  } catch (...) {
    // A blob that cannot be read while painting shows blank; a box here would recurse.
    return {};
  }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Row headers, and the one column of a closed query, carry no title.
  if (orientation != Qt::Horizontal || !active_ || section < 0 || section >= shownColumns_) {
    return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
  }
  TField& field = query()->Fields(section);
  if (role == Qt::DisplayRole) return QString::fromStdString(field.FieldName());
  if (role == DisplayWidthRole) return field.DisplayWidth();
  return {};
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

bool DataSetModel::setData(const QModelIndex&, const QVariant&, int) {
  return false;
}

bool DataSetModel::canFetchMore(const QModelIndex& parent) const {
  if (parent.isValid() || !active_) return false;
  TIBQuery* q = query();
  // Also true when the query already holds rows that are not shown yet, as when a walk has run
  // ahead of a pending flush.
  return shownRows_ < q->RecordCount() || q->CanFetchMore();
}

void DataSetModel::fetchMore(const QModelIndex& parent) {
  if (parent.isValid() || !active_) return;
  TIBQuery* q = query();
  const int wanted = shownRows_ + fetchBatch_;
  // Past the cursor's end or its failure the query is not asked again: its rows are taken in.
  fetchUpTo(q->CanFetchMore() ? wanted : std::min(wanted, q->RecordCount()));
}

bool DataSetModel::fetchAll() {
  return !active_ || fetchUpTo(std::numeric_limits<int>::max());
}

bool DataSetModel::fetchUpTo(int rows) {
  TIBQuery* q = query();
  std::exception_ptr failure;
  if (q->RecordCount() < rows) {
    fetching_ = true;
    try {
      q->FetchMore(rows - q->RecordCount());
    } catch (...) {
      failure = std::current_exception();
    }
    fetching_ = false;
  }
  takeInRows(std::min(rows, q->RecordCount()));
  if (!failure) return true;
  core::Guarded([&] { std::rethrow_exception(failure); });
  return false;
}

bool DataSetModel::isActive() const {
  return active_;
}
int DataSetModel::currentRow() const {
  return active_ ? shownCurrentRow_ : -1;
}

void DataSetModel::setCurrentRow(int row) {
  core::Guarded([&] {
    TIBQuery* q = query();
    if (!active_ || row < 0 || row >= shownRows_ || q->RecNo() == row) return;
    // The view already stands there: no echo of this move is sent back to it.
    shownCurrentRow_ = row;
    q->MoveTo(row);
  });
}

void DataSetModel::setFetchBatch(int rows) {
  fetchBatch_ = std::max(rows, 1);
}

void DataSetModel::takeInRows(int rows) {
  if (rows <= shownRows_) return;
  // Qt takes the first and last new row inclusively: going from 32 to 50 rows announces 32 to 49.
  // The count may change only after this call.
  beginInsertRows(QModelIndex(), shownRows_, rows - 1);
  shownRows_ = rows;
  endInsertRows();
}

void DataSetModel::DataSetChanged() {
  beginResetModel();
  takeState();
  endResetModel();
  sinceFlush_.start();
  emit currentRowChanged(currentRow());
}

void DataSetModel::RowsFetched() {
  if (!fetching_) scheduleFlush();
}

void DataSetModel::CurrentRowChanged() {
  scheduleFlush();
}

void DataSetModel::DataSourceDestroyed() noexcept {
  beginResetModel();
  // Cleared before takeState, so that query() yields null and the snapshot comes out empty.
  source_ = nullptr;
  takeState();
  endResetModel();
}

int DataSetModel::RowsWantedAtOpen() const noexcept {
  return fetchBatch_;
}

// Flushes at once on the first call or when the interval has passed; otherwise it leaves one
// deferred flush, however many notifications follow, so the last position of a walk is still
// shown.
void DataSetModel::scheduleFlush() {
  if (!sinceFlush_.isValid() || sinceFlush_.nsecsElapsed() >= flushIntervalNs_) {
    flush();
    return;
  }
  if (flushPending_) return;
  flushPending_ = true;
  // Fires when the event loop runs again, that is once a synchronous walk has come to rest.
  QTimer::singleShot(0, this, [this] {
    flushPending_ = false;
    flush();
  });
}

void DataSetModel::flush() {
  QElapsedTimer showing;
  showing.start();
  if (active_) {
    TIBQuery* q = query();
    takeInRows(q->RecordCount());
    const int row = q->RecNo();
    if (row != shownCurrentRow_) {
      shownCurrentRow_ = row;
      emit currentRowChanged(row);
    }
  }
  // A flush that took 5 ms stretches the interval to 100 ms; one that took 1 ms gives 20 ms, and
  // the 33 ms minimum applies.
  flushIntervalNs_ = std::max(kDisplayIntervalNs, showing.nsecsElapsed() * kWalkShareOfShowing);
  sinceFlush_.start();
}

}  // namespace ibx
