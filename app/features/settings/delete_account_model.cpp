/*
 * Drives the account-deletion dialog. submit launches run as a detached coroutine, which asks
 * AuthState to delete the account and turns its optional failure text into either deleted() or a
 * stored error with the error sound.
 */
#include "delete_account_model.h"

#include "core/fx/app_fx.h"
#include "core/state/registry.h"
#include "features/auth/auth_state.h"

#include <QPointer>

DeleteAccountModel::DeleteAccountModel(QObject* parent) : DeleteAccountModel(ScreenEnv::current(), parent) {}

DeleteAccountModel::DeleteAccountModel(ScreenEnv env, QObject* parent)
    : QObject(parent), _env(std::move(env)) {}

void DeleteAccountModel::submit(const QString& password) {
  if (_busy) return;
  QCoro::connect(run(password), this, [] {});
}

QCoro::Task<void> DeleteAccountModel::run(QString password) {
  QPointer<DeleteAccountModel> self(this);
  AuthState* auth = _env.find<AuthState>();
  // Without an AuthState nothing changes: the model never becomes busy.
  if (!auth) co_return;
  _busy = true;
  _error.clear();
  emit changed();
  const std::optional<QString> failure = co_await auth->deleteAccount(std::move(password));
  // The model can be destroyed while the request is pending; this guard keeps the code from
  // touching freed members.
  if (!self) co_return;
  if (!failure) {
    _busy = false;
    emit deleted();
    co_return;
  }
  if (AppFx* fx = _env.find<AppFx>()) fx->error();
  _busy = false;
  _error = *failure;
  emit changed();
}
