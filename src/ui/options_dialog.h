#pragma once

#include <QDialog>
#include <QStringView>
#include <utility>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace brindle {

class Dialogs;
class FileDialogs;
class Locale;
struct AppState;
struct SettingRow;

namespace options_dialog_text {
inline constexpr QStringView kBadJoinDate =
    u"The Join Date / Time format can not be understood, check the format.";
inline constexpr QStringView kBadDataFolder =
    u"The Local Data Folder path is invalid.\r\n\r\nPlease Pick a valid path!";
}  // namespace options_dialog_text

// The Options dialog: the settings values of AppState in text boxes and check boxes, two browse
// buttons, OK and Cancel. It changes AppState only, and only on OK; the values reach the
// settings store at shutdown. Modal over the main window; made anew at each opening.
class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    // defaultDataFolder is where an emptied data folder field leads.
    OptionsDialog(AppState& state, Dialogs& dialogs, FileDialogs& fileDialogs, const Locale& locale,
                  QString defaultDataFolder, QWidget* owner);

    static QString caption() { return QStringLiteral("Options"); }

    QLineEdit* field(const char* name) const;
    QCheckBox* searchAsYouType() const { return searchAsYouType_; }
    QCheckBox* switchBox(const char* name) const;

public slots:
    void accept() override;  // OK, with its checks

signals:
    // OK took the values over into AppState.
    void settingsChanged();

private:
    void browseListFile();
    void browseDataFolder();

    AppState& state_;
    Dialogs& dialogs_;
    FileDialogs& fileDialogs_;
    const Locale& locale_;
    QString defaultDataFolder_;
    // One text box for each setting the dialog shows, top to bottom.
    std::vector<std::pair<const SettingRow*, QLineEdit*>> boxes_;
    // One check box for each switch, below the text boxes.
    std::vector<std::pair<const SettingRow*, QCheckBox*>> switches_;
    QCheckBox* searchAsYouType_;
    QLineEdit* dataFolder_;
    QLineEdit* listFile_;
    QLineEdit* nickName_;
    QLineEdit* joinDate_;
};

}  // namespace brindle
