/*
 * Presents a list model whose rows are a run of fixed lines, then one row per key built on demand
 * from the key inputs, then another run of lines. setRows updates the three parts in order. Each
 * part is diffed against what it replaces, so views get precise remove, insert and dataChanged
 * signals rather than a reset. Each part's offset is taken after the parts before it were updated.
 * _itemAt and data read the same three parts, and indexOf searches them in that order.
 */
#include "server_list_model.h"

#include "core/l10n/l.h"

#include <algorithm>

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

int ServerListModel::count() const {
  return static_cast<int>(_before.size() + _keys.keys.size() + _after.size());
}

int ServerListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : count();
}

Item ServerListModel::_itemAt(int row) const {
  if (row < _before.size()) return _before.at(row);
  const qsizetype inKeys = row - _before.size();
  // Key rows are not stored as items; ServerRows::keyRow builds each one from _keys on every read.
  if (inKeys < _keys.keys.size()) return ServerRows::keyRow(_keys, inKeys);
  return _after.at(inKeys - _keys.keys.size());
}

QVariant ServerListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
  const Item item = _itemAt(index.row());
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
      // Section, notice, empty and note lines carry no tags; for rows the flavor picks keyTags or
      // serverTags.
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
      // A row counts as not answering only once it was probed and still has no latency.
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
  // The items become the part after the keys; the part before and the keys are emptied.
  setRows({}, {}, std::move(items), false, false);
}

void ServerListModel::setKeys(ServerRows::KeysInputs in, bool probesChanged, bool relabel) {
  // Both line parts are emptied, leaving only key rows.
  setRows({}, std::move(in), {}, probesChanged, relabel);
}

void ServerListModel::setRows(QList<Item> before, ServerRows::KeysInputs keys, QList<Item> after,
                              bool probesChanged, bool relabel) {
  const int oldCount = count();
  _applyLines(_before, std::move(before), 0);
  _applyKeys(std::move(keys), _before.size(), probesChanged, relabel);
  _applyLines(_after, std::move(after), _before.size() + _keys.keys.size());
  // countChanged fires at most once per call, after all three parts are applied, and only when the
  // total moved.
  if (count() != oldCount) emit countChanged();
}

void ServerListModel::_applyLines(QList<Item>& lines, QList<Item> items, qsizetype offset) {
  const qsizetype oldSize = lines.size();
  const qsizetype newSize = items.size();
  // The rows that stay in place at either end; what lies between is replaced as one block.
  qsizetype head = 0;
  while (head < oldSize && head < newSize && lines.at(head).sameLine(items.at(head))) ++head;
  // The tail stops before the head's rows, so no row is counted as kept at both the start and the
  // end.
  qsizetype tail = 0;
  while (tail < oldSize - head && tail < newSize - head &&
         lines.at(oldSize - 1 - tail).sameLine(items.at(newSize - 1 - tail)))
    ++tail;

  // Which kept rows changed their look, as index ranges of the new list.
  QList<std::pair<qsizetype, qsizetype>> changed;
  auto noteChanges = [&](qsizetype oldFrom, qsizetype newFrom, qsizetype n) {
    for (qsizetype i = 0; i < n; ++i) {
      // Lines that sameLine calls the same but that differ under == are kept and refreshed;
      // consecutive indexes merge into one range because head and tail are scanned in ascending
      // order.
      if (lines.at(oldFrom + i) == items.at(newFrom + i)) continue;
      const qsizetype at = newFrom + i;
      if (!changed.isEmpty() && changed.last().second == at - 1)
        changed.last().second = at;
      else
        changed.append({at, at});
    }
  };
  noteChanges(0, 0, head);
  noteChanges(oldSize - tail, newSize - tail, tail);

  // Example: old [A,B,C] and new [A,X,Y,C] give head 1 and tail 1, so one row at offset+1 is
  // removed and two are inserted there.
  const qsizetype removed = oldSize - head - tail;
  const qsizetype inserted = newSize - head - tail;
  if (removed > 0) {
    beginRemoveRows(QModelIndex(), int(offset + head), int(offset + head + removed - 1));
    lines.remove(head, removed);
    endRemoveRows();
  }
  if (inserted > 0) {
    beginInsertRows(QModelIndex(), int(offset + head), int(offset + head + inserted - 1));
    // The new list is taken inside the insert notification, so views read it only after
    // beginInsertRows.
    lines = std::move(items);
    endInsertRows();
  } else {
    lines = std::move(items);
  }
  // The ranges are indexes of the new list, valid only after it was swapped in.
  for (const auto& [from, to] : changed) emit dataChanged(index(int(offset + from)), index(int(offset + to)));
}

void ServerListModel::_applyKeys(ServerRows::KeysInputs in, qsizetype offset, bool probesChanged,
                                 bool relabel) {
  const QList<VpnServerInfo> oldKeys = _keys.keys;
  const QString oldSelected = _keys.selectedId;
  const QString oldOnline = _keys.onlineId;
  const QList<VpnServerInfo>& newKeys = in.keys;
  const qsizetype oldSize = oldKeys.size();
  const qsizetype newSize = newKeys.size();
  // isSharedWith tests whether both lists use the same implicitly shared data; if they do, nothing
  // is compared and every key is kept.
  const bool sameList = newKeys.isSharedWith(oldKeys);
  // Warnings count as changed unless the caller passes the very hash the model already holds, or
  // passes none while the model holds none.
  const bool warningsChanged =
      !(in.warnings ? in.warnings->isSharedWith(_keyWarnings) : _keyWarnings.isEmpty());

  // The keys that stay in place at either end (by id); what lies between is replaced as one
  // block. An import appends, a removal takes one key out: both are a single block.
  qsizetype head = 0;
  qsizetype tail = 0;
  if (sameList) {
    head = oldSize;
  } else {
    while (head < oldSize && head < newSize && oldKeys.at(head).id == newKeys.at(head).id) ++head;
    while (tail < oldSize - head && tail < newSize - head &&
           oldKeys.at(oldSize - 1 - tail).id == newKeys.at(newSize - 1 - tail).id)
      ++tail;
  }

  // Kept rows whose look changed, as indexes of the new list.
  QList<qsizetype> changed;
  // Row-by-row comparison is skipped when every row will be refreshed anyway or when the list is
  // the same data.
  if (!sameList && !relabel && !probesChanged && !warningsChanged) {
    for (qsizetype i = 0; i < head; ++i)
      if (oldKeys.at(i) != newKeys.at(i)) changed.append(i);
    for (qsizetype i = 0; i < tail; ++i)
      if (oldKeys.at(oldSize - 1 - i) != newKeys.at(newSize - 1 - i)) changed.append(newSize - 1 - i);
  }
  const auto keptIndex = [&](qsizetype oldIndex) -> qsizetype {
    if (oldIndex < 0 || oldIndex >= oldSize) return -1;
    if (oldIndex < head) return oldIndex;
    // A tail row keeps its distance from the end: with old size 5, new size 3 and tail 2, old
    // index 4 maps to 2.
    if (oldIndex >= oldSize - tail) return newSize - (oldSize - oldIndex);
    return -1;
  };
  // The card's ends: its first and last rows draw the corners, every row but the last a
  // divider, so a kept row that became (or stopped being) the first or the last looks different.
  const auto endMoved = [&](qsizetype oldIndex, qsizetype newIndex) {
    return (oldIndex == 0) != (newIndex == 0) || (oldIndex == oldSize - 1) != (newIndex == newSize - 1);
  };
  // keptIndex turns -1, the last index of an empty list, into no row.
  for (const qsizetype oldEnd : {qsizetype(0), oldSize - 1})
    if (const qsizetype at = keptIndex(oldEnd); at >= 0 && endMoved(oldEnd, at)) changed.append(at);
  // Example: old [A,B,C] and new [A,B] keep B at 1; B becomes the last row and loses its divider,
  // so it is refreshed.
  for (const qsizetype newEnd : {qsizetype(0), newSize - 1}) {
    if (newEnd < 0 || newEnd >= newSize) continue;
    const qsizetype oldIndex =
        newEnd < head ? newEnd : (newEnd >= newSize - tail ? oldSize - (newSize - newEnd) : -1);
    if (oldIndex >= 0 && endMoved(oldIndex, newEnd)) changed.append(newEnd);
  }
  const auto keptRowOf = [&](const QString& id) -> qsizetype {
    if (id.isEmpty()) return -1;
    for (qsizetype i = 0; i < newSize; ++i) {
      if (newKeys.at(i).id != id) continue;
      // An id found in the replaced block gives -1, because those rows are refreshed by the
      // block's own signals.
      return (i < head || i >= newSize - tail) ? i : -1;
    }
    return -1;
  };
  // The old and the new selected rows both change look; only the kept ones need a signal here.
  if (in.selectedId != oldSelected) {
    for (const QString& id : {oldSelected, in.selectedId})
      if (const qsizetype at = keptRowOf(id); at >= 0) changed.append(at);
  }
  if (in.onlineId != oldOnline) {
    for (const QString& id : {oldOnline, in.onlineId})
      if (const qsizetype at = keptRowOf(id); at >= 0) changed.append(at);
  }

  const qsizetype removed = oldSize - head - tail;
  const qsizetype inserted = newSize - head - tail;
  // Example: 1 removed and 3 inserted give replaced 1: one row at head changes in place, and rows
  // head+1..head+2 are inserted.
  const qsizetype replaced = std::min(removed, inserted);
  // Warnings are copied into the model's own hash unless already shared, and _keys.warnings is
  // pointed at that copy, so the caller's hash need not outlive the call.
  const auto apply = [&] {
    if (in.warnings && !in.warnings->isSharedWith(_keyWarnings)) _keyWarnings = *in.warnings;
    if (!in.warnings) _keyWarnings.clear();
    _keys = std::move(in);
    _keys.warnings = &_keyWarnings;
  };
  // The block: its first rows change in place, the rest are removed or inserted.
  if (removed > inserted) {
    beginRemoveRows(QModelIndex(), int(offset + head + replaced), int(offset + head + removed - 1));
    // apply runs between begin and end, so views read the new keys only after being told which
    // rows go away.
    apply();
    endRemoveRows();
  } else if (inserted > removed) {
    beginInsertRows(QModelIndex(), int(offset + head + replaced), int(offset + head + inserted - 1));
    apply();
    endInsertRows();
  } else {
    apply();
  }
  if (replaced > 0) emit dataChanged(index(int(offset + head)), index(int(offset + head + replaced - 1)));
  // A relabel, new probe results or changed warnings refresh every key row in one signal.
  if (newSize > 0 && (relabel || probesChanged || warningsChanged)) {
    emit dataChanged(index(int(offset)), index(int(offset + newSize - 1)));
  } else {
    // Example: changed {4,1,2,2} becomes {1,2,4} and is sent as the ranges 1..2 and 4..4.
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    for (qsizetype i = 0; i < changed.size();) {
      qsizetype j = i;
      while (j + 1 < changed.size() && changed.at(j + 1) == changed.at(j) + 1) ++j;
      emit dataChanged(index(int(offset + changed.at(i))), index(int(offset + changed.at(j))));
      i = j + 1;
    }
  }
}

QVariantMap ServerListModel::get(int row) const {
  QVariantMap map;
  if (row < 0 || row >= count()) return map;
  const QHash<int, QByteArray> names = roleNames();
  for (auto it = names.constBegin(); it != names.constEnd(); ++it)
    map.insert(QString::fromLatin1(it.value()), data(index(row), it.key()));
  return map;
}

int ServerListModel::indexOf(const QString& serverId) const {
  // Only row items match in the line parts; every key row counts, and -1 means no match.
  const auto find = [&](const QList<Item>& lines, qsizetype offset) -> int {
    for (qsizetype i = 0; i < lines.size(); ++i)
      if (lines.at(i).kind == Item::Kind::row && lines.at(i).entry.id == serverId) return int(offset + i);
    return -1;
  };
  if (const int at = find(_before, 0); at >= 0) return at;
  for (qsizetype i = 0; i < _keys.keys.size(); ++i)
    if (_keys.keys.at(i).id == serverId) return int(_before.size() + i);
  return find(_after, _before.size() + _keys.keys.size());
}
