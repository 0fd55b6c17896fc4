#include "DayTableModel.h"

using namespace Qt::StringLiterals;

namespace {

enum TColumn
{
    cDate,
    cBalance,
    cCredits,
    cRating,
    cEarned,
    cTraded,
    cWithdrawn,
    cSerfing,
    cAutoSerfing,
    cRefused,
    cColumns
};

} // namespace

TDayTableModel::TDayTableModel(std::function<QString(double)> number, std::function<QString(const QDate&)> date,
                               QObject* parent)
    : QAbstractTableModel(parent), FNumber(std::move(number)), FDate(std::move(date))
{}

void TDayTableModel::SetDays(QVector<THistoryDay> days)
{
    beginResetModel();
    FDays = std::move(days);
    endResetModel();
}

int TDayTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(FDays.size());
}

int TDayTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : cColumns;
}

QVariant TDayTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= FDays.size())
        return {};
    if (role == Qt::TextAlignmentRole)
        return index.column() == cDate ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                       : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    // The day a member asks about is at the top.
    const THistoryDay& d = FDays[FDays.size() - 1 - index.row()];
    switch (index.column()) {
    case cDate:
        return FDate(d.Date);
    case cBalance:
        return FNumber(d.Balance);
    case cCredits:
        return FNumber(d.Credits);
    case cRating:
        return FNumber(d.Rating);
    case cEarned:
        return FNumber(d.Earned);
    case cTraded:
        return FNumber(d.Traded);
    case cWithdrawn:
        return FNumber(d.Withdrawn);
    case cSerfing:
        return QString::number(d.SerfingVisits);
    case cAutoSerfing:
        return QString::number(d.AutoSerfingVisits);
    case cRefused:
        return QString::number(d.RefusedVisits);
    default:
        return {};
    }
}

QVariant TDayTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Long names take two lines, so every column fits a window of the usual width.
    static const QStringList names = {u"Дата"_s,           u"Баланс,\n$"_s,   u"Кредиты"_s,      u"Рейтинг"_s,
                                      u"Заработок,\n$"_s,  u"Биржа,\n$"_s,    u"Списания,\n$"_s, u"Серфинг"_s,
                                      u"Авто-\nсерфинг"_s, u"Не\nзасчитано"_s};
    switch (role) {
    case Qt::DisplayRole:
        return names.value(section);
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        // Read out and shown in one line.
        return names.value(section).replace(u"-\n"_s, QString()).replace(u'\n', u' ');
    default:
        return QAbstractTableModel::headerData(section, orientation, role);
    }
}
