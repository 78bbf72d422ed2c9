/*
 * Drives the keys screen model against guest stores in a temporary folder and a desktop that
 * records clipboard use. It checks importing pasted text, pasting from the clipboard, rename,
 * remove and select, and the sounds these trigger. SetUp builds a model in English that is wired
 * to the server store, navigation and desktop. withSounds builds a second model whose feedback
 * goes to an effects object backed by PlayedSounds. Imports are awaited with waitTask, while paste
 * and edits finish later, so those tests poll with waitUntil.
 */
#include "features/keys/keys_screen_model.h"
#include "core/async/wait_task.h"
#include "core/fx/app_fx.h"
#include "core/l10n/l.h"
#include "core/state/nav_state.h"
#include "support/guest_stores.h"
#include "support/recording_desktop.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// A complete vless link whose fragment gives the name Office; kBroken has no id before an @, so
// the parser rejects it.
const QString kGood1 =
    QStringLiteral("vless://11111111-2222-3333-4444-555555555555@203.0.113.7:443?security=tls#Office");
const QString kGood2 = QStringLiteral("trojan://pass@192.0.2.9:443#Home");
const QString kBroken = QStringLiteral("vless://broken.example:443");

using testsupport::RecordingDesktop;

// Which sounds were played, by name.
class PlayedSounds : public SoundBackend {
 public:
  // The list is not owned here; it must outlive every player that load hands out.
  explicit PlayedSounds(QStringList* played) : _played(played) {}
  void prepareSession() override {}
  // Each loaded player appends its sound name to the shared list on every play; stop and volume do
  // nothing.
  std::unique_ptr<SoundPlayer> load(const QString& name) override {
    struct Player : SoundPlayer {
      QStringList* played;
      QString name;
      void stop() override {}
      void setVolume(double) override {}
      void play() override { *played << name; }
    };
    auto player = std::make_unique<Player>();
    player->played = _played;
    player->name = name;
    return player;
  }

 private:
  QStringList* _played;
};

class KeysScreenModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L::lang = AppLang::en;
    stores = testsupport::openGuestStores(dir, nullptr);
    KeysScreenModel::Deps deps;
    deps.servers = stores.servers.get();
    deps.nav = &nav;
    deps.desktop = &desktop;
    model = std::make_unique<KeysScreenModel>(deps);
  }
  // Puts Russian back, not whatever language was set before SetUp.
  void TearDown() override { L::lang = AppLang::ru; }

  QTemporaryDir dir;
  testsupport::GuestStores stores;
  NavState nav;
  RecordingDesktop desktop;
  std::unique_ptr<KeysScreenModel> model;

  // A model whose feedback goes to an effects object with sounds on.
  std::unique_ptr<KeysScreenModel> withSounds(QStringList* played) {
    fx = std::make_unique<AppFx>(stores.prefs.get(), std::make_unique<PlayedSounds>(played), nullptr,
                                 std::chrono::milliseconds(0));
    kelvra::waitTask(fx->init());
    fx->setSounds(true);
    // Drops anything recorded while the effects object was set up, so tests see only the sounds
    // their own actions played.
    played->clear();
    KeysScreenModel::Deps deps;
    deps.servers = stores.servers.get();
    deps.fx = fx.get();
    deps.desktop = &desktop;
    return std::make_unique<KeysScreenModel>(deps);
  }
  std::unique_ptr<AppFx> fx;
};
}  // namespace

TEST_F(KeysScreenModelTest, ImportReportsWhatWasAddedAndTheFirstProblem) {
  int cleared = 0;
  QObject::connect(model.get(), &KeysScreenModel::inputCleared, [&] { ++cleared; });
  // Three lines, the last with leading spaces: both good links are added and the broken one
  // between them is reported.
  kelvra::waitTask(model->runImport(kGood1 + "\n" + kBroken + "\n  " + kGood2 + "\n"));
  // The count comes first and the first problem follows after a dot, in the parser's own wording
  // rather than translated. A mixed result is not an error message, and the input is cleared
  // exactly once.
  EXPECT_EQ(model->message(), "Keys added: 2 · vless: нет uuid или адреса");
  EXPECT_FALSE(model->messageIsError());
  EXPECT_FALSE(model->importing());
  EXPECT_EQ(cleared, 1);
  ASSERT_EQ(model->rows()->count(), 2);
  EXPECT_EQ(model->rows()->get(0).value("name"), "Office");
  EXPECT_EQ(model->subtitle(), "your keys: 2");
  // The first key of an empty list becomes the selection.
  EXPECT_TRUE(model->rows()->get(0).value("selected").toBool());
}

// Plain words give the general hint that lists the supported schemes; a lone broken link gives
// that link's own problem instead. Neither case clears the input.
TEST_F(KeysScreenModelTest, ImportWithoutKeysIsAnError) {
  struct Case {
    QString text;
    QString message;
  };
  const Case cases[] = {
      {"just some words",
       "No keys found. Supported: vless://, vmess://, trojan://, ss:// and subscription links."},
      {kBroken, "vless: нет uuid или адреса"},
  };
  for (const Case& c : cases) {
    int cleared = 0;
    // Connected per case and disconnected at the end, so each count covers only that case's
    // import.
    const auto connection = QObject::connect(model.get(), &KeysScreenModel::inputCleared, [&] { ++cleared; });
    kelvra::waitTask(model->runImport(c.text));
    EXPECT_EQ(model->message(), c.message) << c.text.toStdString();
    EXPECT_TRUE(model->messageIsError());
    EXPECT_EQ(cleared, 0);
    QObject::disconnect(connection);
  }
  EXPECT_EQ(model->rows()->count(), 0);
}

// The broken import leaves an error message first, so an unchanged message shows that
// whitespace-only input was ignored.
TEST_F(KeysScreenModelTest, BlankInputDoesNothing) {
  kelvra::waitTask(model->runImport(kBroken));
  const QString before = model->message();
  kelvra::waitTask(model->runImport(QStringLiteral("  \n\t ")));
  EXPECT_EQ(model->message(), before);
}

TEST_F(KeysScreenModelTest, PasteTakesTheClipboardOrSaysItIsEmpty) {
  QStringList replaced;
  QObject::connect(model.get(), &KeysScreenModel::inputReplaced, [&](const QString& t) { replaced << t; });
  // Whitespace alone counts as an empty clipboard and replaces nothing.
  desktop.clipboard = QStringLiteral("   ");
  model->paste();
  EXPECT_EQ(model->message(), "Clipboard is empty");
  EXPECT_TRUE(model->messageIsError());
  EXPECT_TRUE(replaced.isEmpty());

  // The padded text is trimmed before it replaces the input, then imported later, which is why the
  // message is polled for up to 5000 ms.
  desktop.clipboard = "  " + kGood2 + "  ";
  model->paste();
  EXPECT_EQ(replaced, QStringList{kGood2});
  ASSERT_TRUE(testsupport::waitUntil([&] { return model->message() == "Keys added: 1"; }, 5000))
      << model->message().toStdString();
  EXPECT_FALSE(model->importing());
}

TEST_F(KeysScreenModelTest, RenameRemoveAndSelect) {
  kelvra::waitTask(model->runImport(kGood1 + " " + kGood2));
  const QString office = model->rows()->get(0).value("serverId").toString();
  const QString home = model->rows()->get(1).value("serverId").toString();

  // A blank name is ignored and the second name is trimmed; the change reaches the store's custom
  // keys, not just the row.
  model->rename(office, QStringLiteral("   "));
  model->rename(office, QStringLiteral("  Work  "));
  ASSERT_TRUE(testsupport::waitUntil([&] { return model->rows()->get(0).value("name") == "Work"; }, 5000));
  EXPECT_EQ(stores.servers->customKeys().at(0).name, "Work");

  // select updates the row at once, while remove has to be waited for.
  model->select(home);
  EXPECT_TRUE(model->rows()->get(1).value("selected").toBool());
  model->remove(home);
  ASSERT_TRUE(testsupport::waitUntil([&] { return model->rows()->count() == 1; }, 5000));
  // The removed key was selected: the catalogue's first server is now.
  EXPECT_EQ(stores.servers->selected().id, "nl-ams-1");

  model->goHome();
  EXPECT_EQ(nav.index(), 0);
}

// A failed import plays error, a successful one tick, and selecting a key plays another tick.
TEST_F(KeysScreenModelTest, SoundsOfImportAndSelection) {
  QStringList played;
  auto screen = withSounds(&played);
  kelvra::waitTask(screen->runImport(QStringLiteral("no links here")));
  EXPECT_EQ(played, QStringList{"error"});
  kelvra::waitTask(screen->runImport(kGood1));
  EXPECT_EQ(played, (QStringList{"error", "tick"}));
  screen->select(screen->rows()->get(0).value("serverId").toString());
  EXPECT_EQ(played, (QStringList{"error", "tick", "tick"}));
}
