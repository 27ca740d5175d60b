// Texts in a locale's own short date and time forms, as Qt writes them, read back through the
// formats that the application hands to the data-access layer.

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <string>

#include "core/LegacyText.h"
#include "core/LocalFormats.h"
#include "forms/Application.h"

namespace {

// Writes a fixed date and two times through QLocale's short forms and reads them back with
// core::ReadLocalDateTime, once for each locale named in the table. SetUp installs the formats
// derived from that locale as the global ones, which the reader then uses, and TearDown puts the
// empty formats back so that no other test inherits them. The texts pass through Windows-1252 on
// the way, since the reader takes bytes in that encoding.
class LocaleTexts : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    locale = QLocale(QString::fromLatin1(GetParam()));
    core::SetLocalFormats(forms::LocalFormatsOf(locale));
  }
  void TearDown() override { core::SetLocalFormats({}); }
  std::string Bytes(const QString& text) const {
    return core::Utf8ToWindows1252(text.toStdString());
  }
  QLocale locale;
};

TEST_P(LocaleTexts, ReadBackAsTheDateAndTimeTheyWrite) {
  const QDate date(2025, 12, 31);
  const QTime afternoon(13, 5, 9);
  const QTime morning(9, 7, 0);
  core::CivilDateTime read;

  const std::string dateText = Bytes(locale.toString(date, QLocale::ShortFormat));
  ASSERT_TRUE(core::ReadLocalDateTime(dateText, read)) << dateText;
  EXPECT_TRUE(read.hasDate);
  EXPECT_FALSE(read.hasTime);
  EXPECT_EQ(read.year, 2025) << dateText;
  EXPECT_EQ(read.month, 12u) << dateText;
  EXPECT_EQ(read.day, 31u) << dateText;

  // The short time may drop the seconds; what it shows reads back.
  const QString shownTime = locale.toString(afternoon, QLocale::ShortFormat);
  // The shown time is parsed back by Qt to learn what it kept: if 13:05:09 is written as 13:05,
  // the second expected is 0 and not 9.
  const QTime shown = locale.toTime(shownTime, QLocale::ShortFormat);
  const std::string stampText = dateText + " " + Bytes(shownTime);
  // Cleared before each reading, so a flag or field left from the previous text cannot satisfy a
  // check.
  read = {};
  ASSERT_TRUE(core::ReadLocalDateTime(stampText, read)) << stampText;
  EXPECT_TRUE(read.hasDate && read.hasTime);
  EXPECT_EQ(read.day, 31u);
  EXPECT_EQ(read.hour, 13u) << stampText;
  EXPECT_EQ(read.minute, 5u) << stampText;
  EXPECT_EQ(read.second, static_cast<unsigned>(shown.second())) << stampText;

  const std::string timeText = Bytes(locale.toString(morning, QLocale::ShortFormat));
  read = {};
  ASSERT_TRUE(core::ReadLocalDateTime(timeText, read)) << timeText;
  EXPECT_FALSE(read.hasDate);
  EXPECT_EQ(read.hour, 9u) << timeText;
  EXPECT_EQ(read.minute, 7u) << timeText;

  read = {};
  // Text that fits no format must be refused with false.
  EXPECT_FALSE(core::ReadLocalDateTime("31 12 x", read));
}

INSTANTIATE_TEST_SUITE_P(Locales, LocaleTexts,
                         ::testing::Values("C", "es_DO", "es_ES", "es_MX", "en_US", "en_GB",
                                           "de_DE", "fr_FR", "pt_BR", "nl_NL", "hu_HU", "ja_JP"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
