#pragma once

#include "history/HistoryRecords.h"

#include <QAbstractTableModel>

#include <functional>

// The days of the statistics window as a table, newest first: the figures the charts draw, for a
// screen reader and for reading off exact values.
class TDayTableModel : public QAbstractTableModel
{
public:
    TDayTableModel(std::function<QString(double)> number, std::function<QString(const QDate&)> date,
                   QObject* parent = nullptr);
    void SetDays(QVector<THistoryDay> days);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QVector<THistoryDay> FDays; // oldest first, as read
    std::function<QString(double)> FNumber;
    std::function<QString(const QDate&)> FDate;
};
