# Sets KORVANEX_SOURCE_DATE_EPOCH, and the SOURCE_DATE_EPOCH environment
# variable for the rest of the configure run, to the time every release
# artefact carries: the value given with -DKORVANEX_SOURCE_DATE_EPOCH (the
# package build hands its own to the builds it starts), else the one in the
# SOURCE_DATE_EPOCH environment variable (dpkg-buildpackage sets it from
# debian/changelog), else the release date: the date of debian/changelog's
# newest entry. The sources carry it, so a git checkout, an exported tree and
# the unpacked source archive all give the same artefacts.

# korvanex_changelog_epoch(<debian/changelog> <variable>): the time of the
# newest entry's trailer line (" -- NAME <ADDRESS>  Thu, 17 Dec 2026 00:00:00
# +0000"), in seconds since 1970, as `dpkg-parsechangelog -STimestamp` gives it.
function(korvanex_changelog_epoch changelog variable)
  file(STRINGS ${changelog} trailers REGEX "^ -- .*>  ")
  list(GET trailers 0 trailer)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  if(NOT trailer MATCHES
     ">  [A-Z][a-z][a-z], +([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([+-])([0-9][0-9])([0-9][0-9])$")
    message(FATAL_ERROR "${changelog}: the newest entry's trailer carries no date in the form "
                        "\"Thu, 17 Dec 2026 00:00:00 +0000\": ${trailer}")
  endif()
  set(day ${CMAKE_MATCH_1})
  list(FIND months ${CMAKE_MATCH_2} month)
  math(EXPR month "${month} + 1")
  set(year ${CMAKE_MATCH_3})
  math(EXPR seconds "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
  math(EXPR offset "${CMAKE_MATCH_7}(${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")
  # Days since 1970-01-01 of a date of the Gregorian calendar.
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 9")
  else()
    math(EXPR month "${month} - 3")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  math(EXPR epoch "${days} * 86400 + ${seconds} - ${offset}")
  set(${variable} ${epoch} PARENT_SCOPE)
endfunction()

if(KORVANEX_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  # given on the command line
elseif(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  set(KORVANEX_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  korvanex_changelog_epoch(${PROJECT_SOURCE_DIR}/debian/changelog KORVANEX_SOURCE_DATE_EPOCH)
endif()
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/debian/changelog)
set(ENV{SOURCE_DATE_EPOCH} ${KORVANEX_SOURCE_DATE_EPOCH})
message(STATUS "Release artefacts dated ${KORVANEX_SOURCE_DATE_EPOCH} (SOURCE_DATE_EPOCH)")
