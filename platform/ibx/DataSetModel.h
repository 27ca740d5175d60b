#pragma once
// The table model that lets a Qt view show a query through a data source: columns in select-list
// order, rows fetched only as the view needs them, current row kept in step both ways, read-only.

#include <QAbstractTableModel>
#include <QElapsedTimer>

#include "ibx/DataSource.h"

namespace ibx {

class DataSetModel : public QAbstractTableModel, private TDataLink {
  Q_OBJECT
 public:
  // headerData(section, Qt::Horizontal, DisplayWidthRole): the column's display width in
  // characters.
  static constexpr int DisplayWidthRole = Qt::UserRole + 1;

  explicit DataSetModel(TDataSource* source, QObject* parent = nullptr);
  ~DataSetModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  // The data source shown; null once it is destroyed.
  TDataSource* dataSource() const noexcept { return source_; }
  // True while a query is open (false shows one untitled blank column and no rows).
  bool isActive() const;
  // The query's current row as the model shows it, -1 when none.
  int currentRow() const;
  // Moves the query to a shown row (from the view); failures go to the failure handler.
  void setCurrentRow(int row);
  // How many rows one fetchMore asks of the query, and opening the query fetches at once: about
  // what the view shows at once.
  void setFetchBatch(int rows);
  // Fetches every row that the query has still to deliver and shows them, with one insertion;
  // false when a fetch failed (the failure goes to the failure handler, the rows before it stay).
  bool fetchAll();

 signals:
  // The query's current row moved; emitted at most about 30 times a second while the query walks
  // (less often when showing it is slow), and once more when it comes to rest.
  void currentRowChanged(int row);

 private:
  void DataSetChanged() override;
  void RowsFetched() override;
  void CurrentRowChanged() override;
  void DataSourceDestroyed() noexcept override;
  int RowsWantedAtOpen() const noexcept override;
  TIBQuery* query() const noexcept;
  // Takes the query's state afresh (inside a model reset).
  void takeState() noexcept;
  // Shows the query's rows up to `rows`.
  void takeInRows(int rows);
  // Fetches until the query holds `rows` rows or has none to deliver, and shows them; false when
  // a fetch failed (the failure goes to the failure handler, the rows before it are shown).
  bool fetchUpTo(int rows);
  // Flushes now, or once the display interval has passed or the walk has come to rest.
  void scheduleFlush();
  // Takes in the fetched rows and tells the view the current row.
  void flush();

  TDataSource* source_;
  int shownRows_ = 0;
  int shownColumns_ = 0;
  bool active_ = false;
  int fetchBatch_ = 32;
  bool flushPending_ = false;
  bool fetching_ = false;
  int shownCurrentRow_ = -1;
  QElapsedTimer sinceFlush_;
  qint64 flushIntervalNs_ = 0;
};

}  // namespace ibx
