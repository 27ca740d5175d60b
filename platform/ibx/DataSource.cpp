/*
 * Passes a query's notifications on to the links bound to the data source, in the order they were
 * added. It owns neither side: SetDataSet registers it with the new query after leaving the old
 * one, then has the links take their state afresh.
 */
#include "ibx/DataSource.h"

#include <algorithm>

#include "ibx/IBQuery.h"

TDataSource::~TDataSource() {
  if (dataSet_) dataSet_->RemoveDataSource(this);
  dataSet_ = nullptr;
  // Walks a copy, so a link may call RemoveLink from its callback without upsetting the loop.
  for (TDataLink* link : std::vector(links_)) link->DataSourceDestroyed();
}

void TDataSource::SetDataSet(TIBQuery* dataSet) {
  if (dataSet == dataSet_) return;
  if (dataSet_) dataSet_->RemoveDataSource(this);
  dataSet_ = dataSet;
  if (dataSet_) dataSet_->AddDataSource(this);
  NotifyDataSetChanged();
}

void TDataSource::AddLink(TDataLink* link) {
  if (link && std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}

void TDataSource::RemoveLink(TDataLink* link) noexcept {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

int TDataSource::RowsWantedAtOpen() const noexcept {
  int rows = 0;
  for (const TDataLink* link : links_) rows = std::max(rows, link->RowsWantedAtOpen());
  return rows;
}

void TDataSource::NotifyDataSetChanged() {
  for (TDataLink* link : links_) link->DataSetChanged();
}

void TDataSource::NotifyRowsFetched() {
  for (TDataLink* link : links_) link->RowsFetched();
}

void TDataSource::NotifyCurrentRowChanged() {
  for (TDataLink* link : links_) link->CurrentRowChanged();
}
