#include "uReferalBirg.h"

// Placeholder until the window lands.
TfrmReferalBirg* frmReferalBirg = nullptr;

TfrmReferalBirg::TfrmReferalBirg(QWidget* owner) : QWidget(owner) { setAttribute(Qt::WA_DeleteOnClose); }
TfrmReferalBirg::~TfrmReferalBirg() { frmReferalBirg = nullptr; }
