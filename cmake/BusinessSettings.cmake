# The business's fixed settings. They are part of the build: change them with
# -D on the cmake command line (or in CMakeCache.txt); the program never reads
# them at run time. The defaults are fictional (reserved .example domains,
# telephone numbers from the range kept for fiction).

set(CLORVANE_BUSINESS_NAME "Quorrin" CACHE STRING "Business name")
set(CLORVANE_APP_TITLE "Clorvane" CACHE STRING "Application title")
set(CLORVANE_WEB_ADDRESS "www.quorrin.example" CACHE STRING
    "Web address shown in the window and as the web menu's caption (host name)")
set(CLORVANE_TELEPHONE "(07) 5550 4410" CACHE STRING "Telephone number")
set(CLORVANE_POSTAL_LINE1 "12 Lagoon Parade" CACHE STRING "Postal address: street")
set(CLORVANE_POSTAL_LINE2 "Seaview Heights" CACHE STRING "Postal address: suburb")
set(CLORVANE_POSTAL_LINE3 "QLD 4999" CACHE STRING "Postal address: state and postcode")
set(CLORVANE_SITE_BASE "http://www.quorrin.example" CACHE STRING
    "Base address of the business's web site (no trailing /)")
set(CLORVANE_UPDATE_BASE "http://update.quorrin.example" CACHE STRING
    "Base address of the update server (no trailing /)")
set(CLORVANE_FEEDBACK_WEB "http://www.quorrin.example/feedback" CACHE STRING
    "Feedback web page")
set(CLORVANE_FEEDBACK_EMAIL "feedback@quorrin.example" CACHE STRING
    "Feedback e-mail address")

set(CLORVANE_APP_ID "example.quorrin.Clorvane" CACHE STRING
    "Desktop application id: reverse DNS under the business's domain")
set(CLORVANE_MAINTAINER "Quorrin <feedback@quorrin.example>" CACHE STRING
    "Who the installable package names as its maintainer")

configure_file(${PROJECT_SOURCE_DIR}/cmake/business_settings.h.in
               ${PROJECT_BINARY_DIR}/generated/business_settings.h @ONLY)
