#pragma once

#include "features/servers/server_rows.h"

#include <QAbstractListModel>

// The rows of a servers or keys list for a list view. Texts and tags are made when a row is
// asked for, so only the rows on screen cost anything; a new list is applied as the smallest
// change (rows inserted or removed in one block, changed rows updated), so a view keeps its
// place and its delegates.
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

  int count() const { return static_cast<int>(_items.size()); }
  const QList<ServerRows::Item>& items() const { return _items; }
  void setItems(QList<ServerRows::Item> items);

  // One row as a plain map (the driver and dialogs read rows this way).
  Q_INVOKABLE QVariantMap get(int row) const;
  // The first row showing this entry, or -1.
  Q_INVOKABLE int indexOf(const QString& serverId) const;

 signals:
  void countChanged();

 private:
  Flavor _flavor;
  QList<ServerRows::Item> _items;
};
