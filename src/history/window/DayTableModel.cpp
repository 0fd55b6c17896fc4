#include "DayTableModel.h"

#include <iterator>

using namespace Qt::StringLiterals;

namespace {

// One column: its heading (a long one on two lines, so that every column fits a window of the usual
// width) and the day's figure it shows, a sum or a count of visits; the first column, with neither,
// is the date.
struct TDayColumn
{
    QString Name;
    double THistoryDay::*Sum = nullptr;
    int THistoryDay::*Count = nullptr;
};

const TDayColumn kColumns[] = {
    {u"Дата"_s},
    {u"Баланс,\n$"_s, &THistoryDay::Balance},
    {u"Кредиты"_s, &THistoryDay::Credits},
    {u"Рейтинг"_s, &THistoryDay::Rating},
    {u"Заработок,\n$"_s, &THistoryDay::Earned},
    {u"Биржа,\n$"_s, &THistoryDay::Traded},
    {u"Списания,\n$"_s, &THistoryDay::Withdrawn},
    {u"Серфинг"_s, nullptr, &THistoryDay::SerfingVisits},
    {u"Авто-\nсерфинг"_s, nullptr, &THistoryDay::AutoSerfingVisits},
    {u"Не\nзасчитано"_s, nullptr, &THistoryDay::RefusedVisits},
};
constexpr int kColumnCount = int(std::size(kColumns));
constexpr int kDateColumn = 0;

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
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant TDayTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= FDays.size() || index.column() >= kColumnCount)
        return {};
    if (role == Qt::TextAlignmentRole)
        return index.column() == kDateColumn ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                             : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    // The day a member asks about is at the top.
    const THistoryDay& d = FDays[FDays.size() - 1 - index.row()];
    const TDayColumn& column = kColumns[index.column()];
    if (column.Sum)
        return FNumber(d.*column.Sum);
    if (column.Count)
        return QString::number(d.*column.Count);
    return FDate(d.Date);
}

QVariant TDayTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    const QString name = section >= 0 && section < kColumnCount ? kColumns[section].Name : QString();
    switch (role) {
    case Qt::DisplayRole:
        return name;
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        // Read out and shown in one line.
        return QString(name).replace(u"-\n"_s, QString()).replace(u'\n', u' ');
    default:
        return QAbstractTableModel::headerData(section, orientation, role);
    }
}
