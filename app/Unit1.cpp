#include "Unit1.h"

#include <QLabel>
#include <QPushButton>
#include <array>
#include <string_view>

#include "core/Exceptions.h"
#include "forms/Application.h"
#include "forms/ButtonKeys.h"
#include "forms/ComboBox.h"
#include "forms/DBGrid.h"
#include "forms/Dialogs.h"
#include "ibx/ClientLibrary.h"
#include "ibx/DataSource.h"
#include "ibx/IBDatabase.h"
#include "ibx/IBQuery.h"
#include "ui_Unit1.h"

TForm1* Form1 = nullptr;

// The window's icon lives in this library's resources, which a static library must register.
static void InitResources() {
  Q_INIT_RESOURCE(Velmarotindeca);
}

namespace {

constexpr std::string_view kCompaniesList = "select * from empresas order by codigo";

constexpr std::string_view kCatalogueRead =
    "select CUENTA_NO, CUENTA_CONTROL, DEPARTAMENTO, NIVEL, ORIGEN, ACEPTA_POSTEO,  BALANCE_MES, "
    "BALANCE_ANO, ESTATUS, DESCRIPCION, RENGLON, CUENTA_NOMINAL, ANEXOS, TIPOCUENTA,  POSICION, "
    "CENTROCOSTOSN, CTA_FINANCIERO, AUXILIAR, IR17, IT1 from catalogo order by cuenta_no";

constexpr std::string_view kCatalogueDelete = "delete from catalogo";

constexpr std::string_view kRowInsert =
    "insert into catalogo( CUENTA_NO, CUENTA_CONTROL, DEPARTAMENTO, NIVEL, ORIGEN, ACEPTA_POSTEO,  "
    "BALANCE_MES, BALANCE_ANO, ESTATUS, DESCRIPCION, RENGLON, CUENTA_NOMINAL, ANEXOS, TIPOCUENTA,  "
    "POSICION, CENTROCOSTOSN, CTA_FINANCIERO, AUXILIAR, IR17, IT1)  values (:CUENTA_NO, "
    ":CUENTA_CONTROL, :DEPARTAMENTO, :NIVEL, :ORIGEN, :ACEPTA_POSTEO,  :BALANCE_MES, :BALANCE_ANO, "
    ":ESTATUS, :DESCRIPCION, :RENGLON, :CUENTA_NOMINAL, :ANEXOS, :TIPOCUENTA,  :POSICION, "
    ":CENTROCOSTOSN, :CTA_FINANCIERO, :AUXILIAR, :IR17, :IT1)";

static_assert(kCatalogueRead.size() == 266 && kRowInsert.size() == 506);

// How each of the 20 account columns travels, by position in the statements above.
enum class Kind { Text, Integer, Float };
constexpr std::array<Kind, 20> kTransferKinds = {
    Kind::Text,  Kind::Text, Kind::Integer, Kind::Integer, Kind::Text,    Kind::Text,   Kind::Float,
    Kind::Float, Kind::Text, Kind::Text,    Kind::Text,    Kind::Text,    Kind::Text,   Kind::Text,
    Kind::Text,  Kind::Text, Kind::Text,    Kind::Text,    Kind::Integer, Kind::Integer};

constexpr std::string_view kOriginNotFound = "Favor verificar la empresa ORIGEN";
constexpr std::string_view kOriginCatalogueError = "Error en catalogo de empresa ORIGEN";
constexpr std::string_view kNothingToCopy = "Debe buscar los datos antes de COPIAR";
constexpr std::string_view kDestinationNotFound = "Favor verificar la empresa DESTINO";
constexpr std::string_view kConfirmCopy = "Esta Seguro de Querer Ejecutar Este Proceso?";
constexpr std::string_view kCopyDone = "Proceso ejecutado";

// A stretch of a handler whose every failure is replaced by one message-and-stop; a silent stop
// inside it passes unchanged.
template <class Step>
void GuardedStep(std::string_view message, Step&& step) {
  bool failed = false;
  try {
    step();
  } catch (const EAbort&) {
    throw;
  } catch (...) {
    failed = true;
  }
  if (failed) forms::MessageAndStop(message);
}

std::string TrimControlsRight(std::string text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.pop_back();
  return text;
}

}  // namespace

TForm1::TForm1() : ui_(std::make_unique<Ui::TForm1>()) {
  InitResources();
  ui_->setupUi(this);
  DBGrid1 = ui_->DBGrid1;
  Panel1 = ui_->Panel1;
  Label1 = ui_->Label1;
  Label2 = ui_->Label2;
  ComboBox1 = ui_->ComboBox1;
  ComboBox2 = ui_->ComboBox2;
  Button1 = ui_->Button1;
  Button2 = ui_->Button2;
  Button3 = ui_->Button3;
  Label1->adjustSize();
  Label2->adjustSize();
  setWindowIcon(QIcon(QStringLiteral(":/MAINICON.ico")));
  CreateComponents();
  BindEvents();
}

TForm1::~TForm1() = default;

void TForm1::CreateComponents() {
  const forms::SiteSettings& site = Application->Settings();
  if (!site.clientLibrary.empty()) ibx::SetClientLibraryFileName(site.clientLibrary);

  IBDatabase1 = Own<TIBDatabase>("IBDatabase1");
  IBDatabase2 = Own<TIBDatabase>("IBDatabase2");
  IBTransaction1 = Own<TIBTransaction>("IBTransaction1");
  IBTransaction2 = Own<TIBTransaction>("IBTransaction2");
  IBQuery1 = Own<TIBQuery>("IBQuery1");
  IBQuery2 = Own<TIBQuery>("IBQuery2");
  DataSource1 = Own<TDataSource>("DataSource1");
  IBDatabase3 = Own<TIBDatabase>("IBDatabase3");
  IBTransaction3 = Own<TIBTransaction>("IBTransaction3");
  IBQuery3 = Own<TIBQuery>("IBQuery3");
  IBQuery22 = Own<TIBQuery>("IBQuery22");

  std::vector<std::string> login = {"user_name=" + site.userName};
  if (!site.password.empty()) login.push_back("password=" + site.password);
  const std::array<std::pair<TIBDatabase*, TIBTransaction*>, 3> connections = {
      {{IBDatabase1, IBTransaction1},
       {IBDatabase2, IBTransaction2},
       {IBDatabase3, IBTransaction3}}};
  for (auto [database, transaction] : connections) {
    database->SetParams(login);
    database->SetLoginPrompt(false);
    database->SetSQLDialect(3);
    database->SetIdleTimer(0);
    database->SetDefaultTransaction(transaction);
    transaction->SetAutoStopAction(TAutoStopAction::saNone);
  }
  IBDatabase3->SetDatabaseName(site.companiesDatabase);
  IBTransaction3->SetDefaultDatabase(IBDatabase3);

  const std::array<std::pair<TIBQuery*, TIBDatabase*>, 4> queries = {{{IBQuery1, IBDatabase1},
                                                                      {IBQuery2, IBDatabase2},
                                                                      {IBQuery3, IBDatabase3},
                                                                      {IBQuery22, IBDatabase2}}};
  for (auto [query, database] : queries) {
    query->SetDatabase(database);
    query->SetTransaction(database->DefaultTransaction());
    query->SetBufferChunks(1000);
  }
  DataSource1->SetDataSet(IBQuery1);
  DBGrid1->SetDataSource(DataSource1);
}

void TForm1::BindEvents() {
  const auto bind = [this](QPushButton* button, void (TForm1::*handler)(QObject*)) {
    connect(button, &QPushButton::clicked, this,
            [this, button, handler] { RunHandler([&] { (this->*handler)(button); }); });
  };
  bind(Button1, &TForm1::Button1Click);
  bind(Button2, &TForm1::Button2Click);
  bind(Button3, &TForm1::Button3Click);
  forms::InstallButtonKeys({Button1, Button2, Button3});
}

void TForm1::DoShow() {
  FormShow(this);
}

// Lists every company code in both pickers, in the companies query's order.
void TForm1::FormShow(QObject*) {
  ComboBox1->ClearItems();
  ComboBox2->ClearItems();
  IBQuery3->Close();
  IBQuery3->SetSQL(std::string(kCompaniesList));
  IBQuery3->Open();
  while (!IBQuery3->Eof()) {
    const TField& code = IBQuery3->FieldByName("codigo");
    ComboBox1->AddItem(code.AsString(), code.DisplayText());
    ComboBox2->AddItem(code.AsString(), code.DisplayText());
    IBQuery3->Next();
  }
}

// The origin look-up: finds the chosen company and loads its chart of accounts into the grid.
void TForm1::Button1Click(QObject*) {
  const std::string code = ComboBox1->Text();
  if (!CompanySearch(code)) forms::MessageAndStop(kOriginNotFound);
  GuardedStep(kOriginNotFound, [this] { ConnectToCompany(*IBDatabase1); });
  GuardedStep(kOriginCatalogueError, [this] {
    IBQuery1->Close();
    IBQuery1->SetSQL(std::string(kCatalogueRead));
    IBQuery1->Open();
  });
  if (IBQuery1->RecordCount() == 0) forms::MessageAndStop(kOriginCatalogueError);
}

// The copy: replaces the destination's chart of accounts with the origin query's rows. The
// destination's delete and every row are committed together after the last row, so a failure
// anywhere leaves the destination's former chart untouched.
void TForm1::Button2Click(QObject*) {
  if (IBQuery1->RecordCount() < 1) forms::MessageAndStop(kNothingToCopy);
  const std::string code = ComboBox2->Text();
  if (!CompanySearch(code)) forms::MessageAndStop(kDestinationNotFound);
  if (forms::ConfirmationBox(kConfirmCopy) != forms::mrYes) forms::Abort();

  GuardedStep(kDestinationNotFound, [this] { ConnectToCompany(*IBDatabase2); });
  GuardedStep(kDestinationNotFound, [this] {
    IBQuery2->Close();
    IBQuery2->SetSQL(std::string(kCatalogueRead));
    IBQuery2->Open();
    if (IBQuery2->RecordCount() >= 1) {
      IBQuery22->Close();
      IBQuery22->SetSQL(std::string(kCatalogueDelete));
      IBQuery22->ExecSQL();
    }
  });

  try {
    TransferAllRows();
    IBTransaction2->CommitRetaining();
  } catch (...) {
    UndoDestinationWork();
    throw;
  }
  forms::MessageBox(kCopyDone);
}

void TForm1::Button3Click(QObject*) {
  close();
}

// The first company row whose code matches `key`; on a miss the row current before stays current.
bool TForm1::CompanySearch(const std::string& key) {
  const int noted = IBQuery3->RecNo();
  IBQuery3->First();
  const TField& code = IBQuery3->FieldByName("codigo");
  const bool text = code.DataType() == TFieldType::ftString;
  const std::string wanted = text ? TrimControlsRight(key) : key;
  while (!IBQuery3->Eof()) {
    if (!code.IsNull()) {
      bool matches = false;
      try {
        matches = (text ? TrimControlsRight(code.AsString()) : code.AsString()) == wanted;
      } catch (const EDatabaseError&) {
        // A code that cannot be read as text matches nothing.
      }
      if (matches) return true;
    }
    IBQuery3->Next();
  }
  if (noted >= 0) IBQuery3->MoveTo(noted);
  return false;
}

// basedatos for a local company; remota, ":" and basedatos when conexion is exactly "R".
std::string TForm1::CompanyDatabaseName() {
  if (IBQuery3->FieldByName("conexion").AsString() == "R") {
    const std::string server = IBQuery3->FieldByName("remota").AsString();
    return server + ":" + IBQuery3->FieldByName("basedatos").AsString();
  }
  return IBQuery3->FieldByName("basedatos").AsString();
}

// Closed and reopened every time, also on the very company it is connected to.
void TForm1::ConnectToCompany(TIBDatabase& connection) {
  connection.Close();
  connection.SetDatabaseName(CompanyDatabaseName());
  connection.Open();
}

// Writes the origin query's current row into the destination, value by value by position.
void TForm1::TransferRow() {
  for (int i = 0; i < static_cast<int>(kTransferKinds.size()); ++i) {
    const TField& field = IBQuery1->Fields(i);
    TParam& param = IBQuery22->Params(i);
    switch (kTransferKinds[i]) {
      case Kind::Text:
        param.SetAsString(field.AsString());
        break;
      case Kind::Integer:
        param.SetAsInteger(field.AsInteger());
        break;
      case Kind::Float:
        param.SetAsFloat(field.AsFloat());
        break;
    }
  }
  IBQuery22->ExecSQL();
}

// Every origin row from the first, in the origin result's order; the insert is prepared once.
void TForm1::TransferAllRows() {
  IBQuery22->Close();
  IBQuery22->SetSQL(std::string(kRowInsert));
  IBQuery1->First();
  while (!IBQuery1->Eof()) {
    TransferRow();
    IBQuery1->Next();
  }
}

// Rolls back the destination's uncommitted work; when even that fails, the transaction is ended
// so that no later commit can make a partial chart permanent.
void TForm1::UndoDestinationWork() noexcept {
  try {
    if (IBTransaction2->InTransaction()) IBTransaction2->RollbackRetaining();
  } catch (...) {
    try {
      IBTransaction2->Rollback();
    } catch (...) {
      // The connection is gone: the server discards the work with it.
    }
  }
}
