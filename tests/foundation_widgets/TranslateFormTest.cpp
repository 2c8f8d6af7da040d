/*
 * Tests that TSYSResources::TranslateForm replaces the captions of a form's named widgets and
 * actions with texts stored under the form's object name, where "Caption" is the key for the
 * window title and each child's object name is the key for that child. The dialog mixes children
 * the test expects to be translated with children it expects to keep their text. It translates
 * once, checks every caption, then translates again to confirm the number of stored texts stays
 * the same.
 */
#include "foundation/SYSResources.h"

#include <QAction>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

TEST(TranslateForm, TranslatesNamedCaptionsAndLeavesExemptOnesAlone)
{
    QDialog form;
    form.setObjectName("frmLogin");
    form.setWindowTitle("Login");
    auto *layout = new QVBoxLayout(&form);
    auto *group = new QGroupBox("Account", &form);
    group->setObjectName("grpAccount");
    layout->addWidget(group);
    auto *label = new QLabel("User", group);
    label->setObjectName("lblUser");
    auto *fixed = new QLabel("Fixed", &form);
    fixed->setObjectName("lblFixed");
    // This label has a tag property of 99, and it is expected to keep its caption even though a
    // text is registered for it.
    fixed->setProperty("tag", 99);
    auto *edit = new QLineEdit("typed by the user", &form);
    edit->setObjectName("edtUser");
    // This button has no object name, so there is no key to look a text up by.
    auto *unnamed = new QPushButton("Unnamed", &form);
    auto *ok = new QPushButton("OK", &form);
    ok->setObjectName("btnOK");
    auto *bound = new QPushButton("Bound", &form);
    bound->setObjectName("btnBound");
    // This button's action property points at another widget, and its own text is expected to
    // stay.
    bound->setProperty("action", QVariant::fromValue<QObject *>(ok));
    auto *menu = new QMenu("File", &form);
    menu->setObjectName("mnuFile");
    // This action's "-" text is expected to survive even though a text is registered for N1.
    auto *separator = new QAction("-", &form);
    separator->setObjectName("N1");
    auto *exit = new QAction("Exit", &form);
    exit->setObjectName("actExit");

    TSYSResources res;
    res.SetText("frmLogin", "Caption", true, QString::fromUtf8("登录"));
    res.SetText("frmLogin", "lblUser", true, QString::fromUtf8("用户"));
    res.SetText("frmLogin", "lblFixed", true, "changed?");
    res.SetText("frmLogin", "btnOK", true, QString::fromUtf8("确定"));
    res.SetText("frmLogin", "btnBound", true, "changed?");
    res.SetText("frmLogin", "grpAccount", true, QString::fromUtf8("账户"));
    res.SetText("frmLogin", "actExit", true, QString::fromUtf8("退出"));
    res.SetText("frmLogin", "N1", true, "changed?");
    // A line edit holds what the user typed, so its registered text must not replace it.
    res.SetText("frmLogin", "edtUser", true, "changed?");

    res.TranslateForm(&form);

    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("登录"));
    EXPECT_EQ(label->text(), QString::fromUtf8("用户"));
    EXPECT_EQ(group->title(), QString::fromUtf8("账户"));
    EXPECT_EQ(ok->text(), QString::fromUtf8("确定"));
    EXPECT_EQ(exit->text(), QString::fromUtf8("退出"));
    EXPECT_EQ(fixed->text(), "Fixed");
    EXPECT_EQ(bound->text(), "Bound");
    EXPECT_EQ(separator->text(), "-");
    EXPECT_EQ(edit->text(), "typed by the user");
    EXPECT_EQ(unnamed->text(), "Unnamed");
    EXPECT_TRUE(form.updatesEnabled());

    // Untranslated captions are collected under the form's group for translators, once.
    EXPECT_EQ(res.GetText("frmLogin", "mnuFile", "?"), "File");
    // The menu's title, which had no text, is looked up as having been stored during the first
    // pass.
    const int before = res.Count();
    // A second pass must add no entries and must leave the menu's title unchanged.
    res.TranslateForm(&form);
    EXPECT_EQ(res.Count(), before);
    EXPECT_EQ(menu->title(), "File");
}
