#pragma once
// The data-aware grid: shows a data source's query, read-only, following its current row.

#include <QTableView>

class TDataSource;

namespace ibx {
class DataSetModel;
}

class TDBGrid : public QTableView {
  Q_OBJECT
 public:
  explicit TDBGrid(QWidget* parent = nullptr);
  ~TDBGrid() override;

  TDataSource* DataSource() const noexcept;
  void SetDataSource(TDataSource* source);
  ibx::DataSetModel* DataSetModel() const noexcept;

 protected:
  bool focusNextPrevChild(bool next) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void BuildColumns();
  void FitRowsToFont();
  void FollowCurrentRow(int row);
  // Tab and Shift+Tab: the next or previous cell, on to the next or previous row.
  void MoveCell(bool next);
  void UpdateFetchBatch();
  // Ctrl+End and the vertical scroll bar's end: fetches the rest and makes the last row current;
  // false when the fetch failed.
  bool GoToLastRow();
  // Makes `row` current in the current column (the first shown when none) and shows it.
  void GoToRow(int row);
  ibx::DataSetModel* model_ = nullptr;
  bool dragReachedTheEnd_ = false;  // the thumb's drag fetched the rest
};
