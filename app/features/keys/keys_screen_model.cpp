/*
 * Drives the keys screen: the rows are rebuilt from the servers catalogue and the VPN state
 * whenever either one notifies, and imports, renames, removals and probes are run against the
 * catalogue. _rebuild is the only path into the rows. While the screen is inactive it only marks
 * the model stale, and it skips the rebuild when the inputs it last used are unchanged. Imports go
 * through _importCounting, which uses _importing to refuse an overlapping import and reports its
 * outcome through the message and the input signals. The coroutines hold a QPointer to the model
 * and check it after their waits before touching the model.
 */
#include "keys_screen_model.h"

#include "core/async/off_thread.h"
#include "core/fx/app_fx.h"
#include "core/l10n/l.h"
#include "core/state/nav_state.h"
#include "core/vpn/vpn_service.h"
#include "features/servers/desktop_actions.h"
#include "features/servers/servers_state.h"

#include <QDebug>

namespace {
// From this many characters on, a paste is a bulk import (see paste()).
constexpr qsizetype kLongPaste = 64 * 1024;
}  // namespace

KeysScreenModel::KeysScreenModel(Deps deps, QObject* parent)
    : QObject(parent),
      _deps(deps),
      _servers(deps.servers),
      _vpn(deps.vpn),
      _rows(new ServerListModel(ServerListModel::Flavor::keys, this)) {
  // Each catalogue or VPN notification leads to _rebuild. The listener ids are kept so the
  // destructor can unsubscribe.
  if (_servers) {
    _serversListener = _servers->addListener([this] { _rebuild(); });
    // The rows read the check results where the catalogue keeps them.
    connect(_servers, &QObject::destroyed, this, [this] { _rows->setKeys({}, false, false); });
  }
  if (_vpn) _vpnListener = _vpn->addListener([this] { _rebuild(); });
  _rebuild();
}

KeysScreenModel::~KeysScreenModel() {
  if (_servers) _servers->removeListener(_serversListener);
  if (_vpn) _vpn->removeListener(_vpnListener);
}

QString KeysScreenModel::subtitle() const {
  return ServerRows::keysSubtitle(_rows->count());
}

bool KeysScreenModel::probing() const {
  return _servers && _servers->probingCustom();
}

// Turning active back on after changes were missed rebuilds at once. Turning it off only records
// the flag, so later notifications mark the model stale instead of rebuilding.
void KeysScreenModel::setActive(bool active) {
  if (active == _active) return;
  _active = active;
  emit activeChanged();
  if (_active && _stale) _rebuild();
}

void KeysScreenModel::_rebuild() {
  if (!_servers) return;
  if (!_active) {
    _stale = true;
    return;
  }
  // Back on screen after changes: a check may have run meanwhile.
  const bool resumed = _stale;
  _stale = false;
  ServerRows::KeysInputs in;
  in.keys = _servers->customServers();
  in.selectedId = _servers->selected().id;
  // onlineId stays empty unless the VPN reports connected and has a current server.
  if (_vpn && _vpn->state() == VpnConnectionState::connected) {
    if (const auto current = _vpn->currentServer()) in.onlineId = current->id;
  }
  // Probes and warnings are handed over as pointers into the catalogue, not as copies.
  in.probes = &_servers->customProbe();
  in.warnings = &_servers->customWarnings();
  // The comparison below uses isSharedWith, so a catalogue list counts as unchanged only while it
  // still shares storage with this snapshot. An equal but newly built list counts as a change.
  Shown now{in.keys,
            *in.warnings,
            in.selectedId,
            in.onlineId,
            _servers->probingCustom(),
            static_cast<int>(L::lang)};
  // Results arrive while a check runs and are announced when it ends; its start shows nothing new.
  const bool checkEnded = _shownInputs && ((_shownInputs->probing && !now.probing) || resumed);
  const bool same = _shownInputs && !checkEnded && now.keys.isSharedWith(_shownInputs->keys) &&
                    now.warnings.isSharedWith(_shownInputs->warnings) &&
                    now.selectedId == _shownInputs->selectedId && now.onlineId == _shownInputs->onlineId &&
                    now.lang == _shownInputs->lang;
  if (!same) {
    // relabel is set only when the language differs from the one last shown, so the first build
    // never counts as a language change.
    const bool relabel = _shownInputs && now.lang != _shownInputs->lang;
    _rows->setKeys(std::move(in), checkEnded, relabel);
    _shownInputs = std::move(now);
  } else {
    // Keeping the stored probing flag current is what lets a later call see the step from true to
    // false.
    _shownInputs->probing = now.probing;
  }
  // changed is emitted even when the rows were kept, so subtitle and probing are read again.
  emit changed();
}

void KeysScreenModel::_setMessage(const QString& text, bool isError) {
  _message = text;
  _messageIsError = isError;
  emit changed();
}

void KeysScreenModel::importText(const QString& text) {
  runImport(text);
}

QCoro::Task<void> KeysScreenModel::runImport(QString text) {
  co_await _importCounting(std::move(text));
}

QCoro::Task<bool> KeysScreenModel::_importCounting(QString text) {
  text = text.trimmed();
  // A blank text, a running import or a missing catalogue returns false without touching the
  // message.
  if (text.isEmpty() || _importing || !_servers) co_return false;
  QPointer<KeysScreenModel> self(this);
  QPointer<ServersState> servers = _servers;
  _importing = true;
  // The old message is cleared before the wait, so the previous result is not shown while the
  // import runs.
  _setMessage(QString(), false);
  ImportResult result;
  QString failure;
  try {
    result = co_await servers->importKeys(std::move(text));
  } catch (const std::exception& e) {
    // Only the store can fail the import: the keys were not kept.
    qDebug().noquote() << "[KelvraVPN] key import failed:" << QString::fromUtf8(e.what());
    failure = L::t("Не удалось сохранить ключи: ", "Could not save the keys: ") + QString::fromUtf8(e.what());
  }
  // If the model was destroyed during the wait, nothing further runs; _importing is reset only on
  // a living model.
  if (!self) co_return false;
  _importing = false;
  if (!failure.isEmpty()) {
    if (_deps.fx) _deps.fx->error();
    _setMessage(failure, true);
    co_return false;
  }
  // When nothing was added, the first parser error is shown, or the supported-formats hint when
  // there is none; the input keeps its text.
  if (result.added == 0) {
    if (_deps.fx) _deps.fx->error();
    _setMessage(
        !result.errors.isEmpty()
            ? result.errors.first()
            : L::t("Ключей в тексте не найдено. Поддерживаются vless://, vmess://, trojan://, ss:// и "
                   "ссылки-подписки.",
                   "No keys found. Supported: vless://, vmess://, trojan://, ss:// and subscription links."),
        true);
    co_return false;
  }
  emit inputCleared();
  if (_deps.fx) _deps.fx->select();
  // Example: with 3 keys added and some errors, the message reads "Keys added: 3 · " followed by
  // the first error.
  QString message = L::t("Добавлено ключей: ", "Keys added: ") + QString::number(result.added);
  if (!result.errors.isEmpty()) message += QStringLiteral(" · ") + result.errors.first();
  _setMessage(message, false);
  co_return true;
}

void KeysScreenModel::paste() {
  // Ignored while an import runs, so a paste cannot replace the input under a running import.
  if (_importing) return;
  const QString text = _deps.desktop ? _deps.desktop->clipboardText().trimmed() : QString();
  if (text.isEmpty()) {
    _setMessage(L::t("В буфере обмена пусто", "Clipboard is empty"), true);
    return;
  }
  // A long paste (thousands of links) is laid out in the input only when it stays there, that
  // is when nothing of it was added: a successful import empties the input anyway, and laying
  // out thousands of lines would hold the window for a good part of a second.
  if (text.size() < kLongPaste) {
    emit inputReplaced(text);
    runImport(text);
    return;
  }
  // The coroutine takes the model as a QPointer and the text by value, so both outlive the
  // suspension. The text goes into the input only when nothing was added and the model still
  // exists.
  [](QPointer<KeysScreenModel> self, QString text) -> QCoro::Task<void> {
    const bool added = co_await self->_importCounting(text);
    if (self && !added) emit self->inputReplaced(text);
    kelvra::releaseOffThread(std::move(text));
  }(this, text);
}

void KeysScreenModel::select(const QString& keyId) {
  if (!_servers) return;
  const auto entry = _servers->byId(keyId);
  // Unknown ids are ignored, and fx select runs before the catalogue's selection changes.
  if (!entry) return;
  if (_deps.fx) _deps.fx->select();
  _servers->select(*entry);
}

void KeysScreenModel::rename(const QString& keyId, const QString& name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty() || !_servers) return;
  _storing(_servers->renameCustom(keyId, trimmed));
}

void KeysScreenModel::remove(const QString& keyId) {
  if (!_servers) return;
  _storing(_servers->removeCustom(keyId));
}

// An error from the change becomes the message only if the model still exists. Success leaves the
// message as it was.
QCoro::Task<void> KeysScreenModel::_storing(QCoro::Task<void> change) {
  QPointer<KeysScreenModel> self(this);
  try {
    co_await std::move(change);
  } catch (const std::exception& e) {
    // The store refused the change; the list stays as it was.
    qDebug().noquote() << "[KelvraVPN] custom keys not saved:" << QString::fromUtf8(e.what());
    if (!self) co_return;
    if (_deps.fx) _deps.fx->error();
    _setMessage(
        L::t("Не удалось сохранить ключи: ", "Could not save the keys: ") + QString::fromUtf8(e.what()),
        true);
  }
}

void KeysScreenModel::check() {
  // Does nothing while a probe of the custom keys is already running.
  if (_servers && !_servers->probingCustom()) _servers->probeCustom();
}

void KeysScreenModel::goHome() {
  if (_deps.nav) _deps.nav->go(0);
}

void KeysScreenModel::shown() {
  // The first probe runs at most once per model. Calls made without a catalogue do nothing and do
  // not use up that one run.
  if (_shown || !_servers) return;
  _shown = true;
  _servers->probeCustom();
}
