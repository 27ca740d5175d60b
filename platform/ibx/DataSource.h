#pragma once
// The data source between a query and what shows it.

#include <vector>

#include "core/Component.h"

class TIBQuery;

// What a control bound to a data source hears of its query.
class TDataLink {
 public:
  virtual ~TDataLink() = default;
  // The query opened or closed: its columns and rows are to be taken afresh.
  virtual void DataSetChanged() = 0;
  // Rows were appended to the query's row cache; RecordCount() gives the new total.
  virtual void RowsFetched() = 0;
  // The query's current row moved (to RecNo()).
  virtual void CurrentRowChanged() = 0;
  // The data source is being destroyed: the link must not use it any more.
  virtual void DataSourceDestroyed() noexcept {}
  // Rows the control shows as soon as the query opens (a grid: its visible rows), which opening
  // fetches at once, so that a failure among them is the opening's own.
  virtual int RowsWantedAtOpen() const noexcept { return 0; }
};

class TDataSource : public TComponent {
 public:
  using TComponent::TComponent;
  ~TDataSource() override;

  TIBQuery* DataSet() const noexcept { return dataSet_; }
  void SetDataSet(TIBQuery* dataSet);
  bool AutoEdit() const noexcept { return true; }
  bool Enabled() const noexcept { return true; }

  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link) noexcept;
  // The most rows any control bound here wants at open; 0 when none shows the query.
  int RowsWantedAtOpen() const noexcept;

  // Called by the query.
  void NotifyDataSetChanged();
  void NotifyRowsFetched();
  void NotifyCurrentRowChanged();

 private:
  TIBQuery* dataSet_ = nullptr;
  std::vector<TDataLink*> links_;
};
