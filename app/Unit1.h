/*
 * Copies the chart of accounts from one company's database into another's. IBQuery3 holds the list
 * of companies, and its current row, which CompanySearch moves, decides where ConnectToCompany
 * connects. Button1Click has to come before Button2Click, since the rows it leaves open in
 * IBQuery1 are the ones that get copied.
 */
#pragma once
// The main window: two company pickers, the chart-of-accounts grid and its three buttons.

#include <memory>
#include <string>

#include "forms/Form.h"

class QFrame;
class QLabel;
class QPushButton;
class TComboBox;
class TDBGrid;
class TDataSource;
class TIBDatabase;
class TIBQuery;
class TIBTransaction;

namespace Ui {
class TForm1;
}

class TForm1 : public TForm {
  Q_OBJECT
 public:
  // Builds the window and its components; creating IBDatabase1 loads the client library, and its
  // failure propagates.
  TForm1();
  // Defined in Unit1.cpp, where Ui::TForm1 is a complete type, as ui_ needs in order to delete it.
  ~TForm1() override;

  TIBDatabase* IBDatabase1 = nullptr;
  TIBDatabase* IBDatabase2 = nullptr;
  TIBTransaction* IBTransaction1 = nullptr;
  TIBTransaction* IBTransaction2 = nullptr;
  TIBQuery* IBQuery1 = nullptr;
  TIBQuery* IBQuery2 = nullptr;
  TDataSource* DataSource1 = nullptr;
  TDBGrid* DBGrid1 = nullptr;
  QFrame* Panel1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  TComboBox* ComboBox1 = nullptr;
  TComboBox* ComboBox2 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
  TIBDatabase* IBDatabase3 = nullptr;
  TIBTransaction* IBTransaction3 = nullptr;
  TIBQuery* IBQuery3 = nullptr;
  // Runs in the same transaction as IBQuery2, so its delete and its inserts commit or roll back
  // together.
  TIBQuery* IBQuery22 = nullptr;

  void FormShow(QObject* sender);
  void Button1Click(QObject* sender);
  void Button2Click(QObject* sender);
  void Button3Click(QObject* sender);

 protected:
  void DoShow() override;

 private:
  void CreateComponents();
  void BindEvents();
  bool CompanySearch(const std::string& key);
  std::string CompanyDatabaseName();
  void ConnectToCompany(TIBDatabase& connection);
  void TransferRow();
  void TransferAllRows();
  void UndoDestinationWork() noexcept;

  std::unique_ptr<Ui::TForm1> ui_;
};

extern TForm1* Form1;
