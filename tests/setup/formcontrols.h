#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <QWidget>

// Sets controls of the window by object name, in the given order, from
// "name=value" texts: a combo box gets the item with that text, a check box
// is checked for "1" and unchecked for "0", a line edit gets the text.
// Returns an empty string, or what could not be set.
inline QString applySettings(QWidget *window, const QStringList &settings)
{
    for (const QString &setting : settings) {
        const int equals = setting.indexOf(QLatin1Char('='));
        const QString name = setting.left(equals);
        const QString value = setting.mid(equals + 1);
        QWidget *control = window->findChild<QWidget *>(name);
        if (auto *combo = qobject_cast<QComboBox *>(control)) {
            const int index = combo->findText(value);
            if (index < 0)
                return QStringLiteral("no item '%1' in %2").arg(value, name);
            combo->setCurrentIndex(index);
        } else if (auto *box = qobject_cast<QCheckBox *>(control)) {
            box->setChecked(value == QLatin1String("1"));
        } else if (auto *edit = qobject_cast<QLineEdit *>(control)) {
            edit->setText(value);
        } else {
            return QStringLiteral("no control named %1").arg(name);
        }
    }
    return QString();
}
