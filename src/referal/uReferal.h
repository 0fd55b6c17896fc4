#pragma once

#include "protocol/uTypes.h"
#include "uGrid.h"
#include "uGridForm.h"

#include <QColor>

#include <span>

// "Рефералы": the members who joined through the user, asked for once when the window opens.
class TfrmReferal : public TGridForm
{
    Q_OBJECT

public:
    explicit TfrmReferal(QWidget* owner = nullptr);
    ~TfrmReferal() override;

    TGrid* vtReferal = nullptr;

protected:
    void Refill() override;
    void ForgetInstance() override;
};

extern TfrmReferal* frmReferal;

// The grid's columns: look, text and ascending comparison of each.
std::span<const TColumnOf<TUser>> ReferalColumns();

// Row tint by whole days between `now` and the last activity, in either direction.
QColor ReferalInactivityColor(TDateTime dateAkt, TDateTime now);
