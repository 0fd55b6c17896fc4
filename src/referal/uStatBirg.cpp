#include "uStatBirg.h"

// Placeholder until the window lands.
TfrmStatBirg* frmStatBirg = nullptr;

TfrmStatBirg::TfrmStatBirg(QWidget* owner) : QWidget(owner) { setAttribute(Qt::WA_DeleteOnClose); }
TfrmStatBirg::~TfrmStatBirg() { frmStatBirg = nullptr; }
