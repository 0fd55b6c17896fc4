#include "uReferal.h"

// Placeholder until the window lands.
TfrmReferal* frmReferal = nullptr;

TfrmReferal::TfrmReferal(QWidget* owner) : QWidget(owner) { setAttribute(Qt::WA_DeleteOnClose); }
TfrmReferal::~TfrmReferal() { frmReferal = nullptr; }
