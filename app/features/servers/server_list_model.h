#pragma once

#include "features/servers/server_rows.h"

#include <QAbstractListModel>

// The rows of a servers or keys list for a list view. Texts and tags are made when a row is
// asked for, so only the rows on screen cost anything; a new list is applied as the smallest
// change (rows inserted or removed in one block, changed rows updated), so a view keeps its
// place and its delegates. The keys list goes further: it keeps the list it was given and makes
// each row when it is asked for, so thousands of keys cost nothing until they scroll into view.
class ServerListModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)
 public:
  enum Role {
    KindRole = Qt::UserRole + 1,
    TextRole,
    ServerIdRole,
    CodeRole,
    LabelRole,
    NameRole,
    AudienceRole,
    TagsRole,
    SelectedRole,
    OnlineRole,
    DividerRole,
    CardFirstRole,
    CardLastRole,
    KeyButtonRole,
    RealRole,
    DemoRole,
    HostRole,
    NoAnswerRole,
    WarningsRole,
  };
  // Which tags the rows show.
  enum class Flavor { servers, keys };

  explicit ServerListModel(Flavor flavor, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int count() const;
  // A list of lines, each made beforehand.
  void setItems(QList<ServerRows::Item> items);
  // The keys list (rows as ServerRows::keyRow makes them). The warnings are copied; the check
  // results are read where they live, so `in.probes` must outlive the rows (or be replaced).
  // Rows whose check results may have changed are announced only when `probesChanged` is set;
  // `relabel` announces every row (the language changed).
  void setKeys(ServerRows::KeysInputs in, bool probesChanged, bool relabel);
  // Lines, then a run of keys made as they are shown, then more lines: the servers list with
  // the user's own keys.
  void setRows(QList<ServerRows::Item> before, ServerRows::KeysInputs keys, QList<ServerRows::Item> after,
               bool probesChanged, bool relabel);

  // One row as a plain map (the driver and dialogs read rows this way).
  Q_INVOKABLE QVariantMap get(int row) const;
  // The first row showing this entry, or -1.
  Q_INVOKABLE int indexOf(const QString& serverId) const;

 signals:
  void countChanged();

 private:
  ServerRows::Item _itemAt(int row) const;
  // Each part is brought up to date on its own, at its place in the list, so the model is
  // whole at every signal.
  void _applyLines(QList<ServerRows::Item>& lines, QList<ServerRows::Item> items, qsizetype offset);
  void _applyKeys(ServerRows::KeysInputs in, qsizetype offset, bool probesChanged, bool relabel);

  Flavor _flavor;
  QList<ServerRows::Item> _before;
  // The keys: their rows are made from the list on demand.
  ServerRows::KeysInputs _keys;
  QHash<QString, QStringList> _keyWarnings;  // what _keys.warnings points at
  QList<ServerRows::Item> _after;
};
