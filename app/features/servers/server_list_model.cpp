#include "server_list_model.h"

#include "core/l10n/l.h"

using ServerRows::Item;

namespace {
QString kindName(Item::Kind kind) {
  switch (kind) {
    case Item::Kind::section:
      return QStringLiteral("section");
    case Item::Kind::notice:
      return QStringLiteral("notice");
    case Item::Kind::empty:
      return QStringLiteral("empty");
    case Item::Kind::note:
      return QStringLiteral("note");
    case Item::Kind::row:
      break;
  }
  return QStringLiteral("row");
}
}  // namespace

ServerListModel::ServerListModel(Flavor flavor, QObject* parent)
    : QAbstractListModel(parent), _flavor(flavor) {}

int ServerListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(_items.size());
}

QVariant ServerListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= _items.size()) return {};
  const Item& item = _items.at(index.row());
  const VpnServerInfo& e = item.entry;
  switch (role) {
    case KindRole:
      return kindName(item.kind);
    case TextRole:
      return item.text;
    case ServerIdRole:
      return e.id;
    case CodeRole:
      return e.countryCode;
    case LabelRole:
      return e.label();
    case NameRole:
      return e.cityName();
    case AudienceRole:
      return e.audienceLabel();
    case TagsRole:
      if (item.kind != Item::Kind::row) return QVariantList();
      return ServerRows::tagsToVariant(_flavor == Flavor::keys ? ServerRows::keyTags(item)
                                                               : ServerRows::serverTags(item));
    case SelectedRole:
      return item.selected;
    case OnlineRole:
      return item.online;
    case DividerRole:
      return item.divider;
    case CardFirstRole:
      return item.cardFirst;
    case CardLastRole:
      return item.cardLast;
    case KeyButtonRole:
      return item.keyButton;
    case RealRole:
      return e.real;
    case DemoRole:
      return item.group == Item::Group::demo;
    case HostRole:
      return e.customHost();
    case NoAnswerRole:
      return item.probed && !item.latencyMs;
    case WarningsRole:
      return item.warnings;
    default:
      break;
  }
  return {};
}

QHash<int, QByteArray> ServerListModel::roleNames() const {
  return {{KindRole, "kind"},         {TextRole, "text"},           {ServerIdRole, "serverId"},
          {CodeRole, "code"},         {LabelRole, "label"},         {NameRole, "name"},
          {AudienceRole, "audience"}, {TagsRole, "tags"},           {SelectedRole, "selected"},
          {OnlineRole, "online"},     {DividerRole, "divider"},     {CardFirstRole, "cardFirst"},
          {CardLastRole, "cardLast"}, {KeyButtonRole, "keyButton"}, {RealRole, "real"},
          {DemoRole, "demo"},         {HostRole, "host"},           {NoAnswerRole, "noAnswer"},
          {WarningsRole, "warnings"}};
}

void ServerListModel::setItems(QList<Item> items) {
  const qsizetype oldSize = _items.size();
  const qsizetype newSize = items.size();
  // The rows that stay in place at either end; what lies between is replaced as one block.
  qsizetype head = 0;
  while (head < oldSize && head < newSize && _items.at(head).sameLine(items.at(head))) ++head;
  qsizetype tail = 0;
  while (tail < oldSize - head && tail < newSize - head &&
         _items.at(oldSize - 1 - tail).sameLine(items.at(newSize - 1 - tail)))
    ++tail;

  // Which kept rows changed their look, as index ranges of the new list.
  QList<std::pair<qsizetype, qsizetype>> changed;
  auto noteChanges = [&](qsizetype oldFrom, qsizetype newFrom, qsizetype n) {
    for (qsizetype i = 0; i < n; ++i) {
      if (_items.at(oldFrom + i) == items.at(newFrom + i)) continue;
      const qsizetype at = newFrom + i;
      if (!changed.isEmpty() && changed.last().second == at - 1)
        changed.last().second = at;
      else
        changed.append({at, at});
    }
  };
  noteChanges(0, 0, head);
  noteChanges(oldSize - tail, newSize - tail, tail);

  const qsizetype removed = oldSize - head - tail;
  const qsizetype inserted = newSize - head - tail;
  if (removed > 0) {
    beginRemoveRows(QModelIndex(), int(head), int(head + removed - 1));
    _items.remove(head, removed);
    endRemoveRows();
  }
  if (inserted > 0) {
    beginInsertRows(QModelIndex(), int(head), int(head + inserted - 1));
    _items = std::move(items);
    endInsertRows();
  } else {
    _items = std::move(items);
  }
  for (const auto& [from, to] : changed) emit dataChanged(index(int(from)), index(int(to)));
  if (oldSize != newSize) emit countChanged();
}

QVariantMap ServerListModel::get(int row) const {
  QVariantMap map;
  if (row < 0 || row >= _items.size()) return map;
  const QHash<int, QByteArray> names = roleNames();
  for (auto it = names.constBegin(); it != names.constEnd(); ++it)
    map.insert(QString::fromLatin1(it.value()), data(index(row), it.key()));
  return map;
}

int ServerListModel::indexOf(const QString& serverId) const {
  for (qsizetype i = 0; i < _items.size(); ++i)
    if (_items.at(i).kind == Item::Kind::row && _items.at(i).entry.id == serverId) return int(i);
  return -1;
}
