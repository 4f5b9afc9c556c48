@echo off
rem Pushes the rows of one site's meter.csv that the store does not hold
rem yet, as InfluxDB line protocol, in batches, and moves the state file on
rem after the store has taken each batch. Run by a scheduled task every
rem minute (see docs\sending-readings.md): a batch the store refused is
rem sent again, and no row is sent twice.
rem
rem   meter-export-push.cmd FOLDER STATE_FILE [SITE]
rem
rem METER_EXPORT_URL          where to POST, e.g. http://store:8428/write
rem METER_EXPORT_CURL_CONFIG  a curl config file for headers and tokens (optional)
rem METER_EXPORT_BATCH_ROWS   rows per request (default 100000)
setlocal EnableExtensions
if "%~2"=="" (
    echo usage: meter-export-push.cmd FOLDER STATE_FILE [SITE] 1>&2
    exit /b 2
)
if "%METER_EXPORT_URL%"=="" (
    echo meter-export-push: set METER_EXPORT_URL to the write address of the store 1>&2
    exit /b 2
)
set "FOLDER=%~1"
set "STATE=%~2"
set "SITE_ARGS="
if not "%~3"=="" set "SITE_ARGS=--site %~3"
if "%METER_EXPORT_BATCH_ROWS%"=="" set "METER_EXPORT_BATCH_ROWS=100000"
set "CURL_CONFIG="
if not "%METER_EXPORT_CURL_CONFIG%"=="" set "CURL_CONFIG=--config "%METER_EXPORT_CURL_CONFIG%""
set "EXPORTER=%~dp0meter-export.exe"

rem The logs oldest first: rotated ones by the time they were last
rem written, then the live one.
set "LOGS="
for /f "delims=" %%F in ('dir /b /od /a-d "%FOLDER%\meter.csv?*" 2^>nul') do (
    if /i not "%%~xF"==".gz" if /i not "%%~xF"==".tmp" call set LOGS=%%LOGS%% "%FOLDER%\%%F"
)
if exist "%FOLDER%\meter.csv" set LOGS=%LOGS% "%FOLDER%\meter.csv"
if "%LOGS%"=="" exit /b 0

:batch
"%EXPORTER%" --influx --state "%STATE%" --max-rows %METER_EXPORT_BATCH_ROWS% %SITE_ARGS% -- %LOGS% > "%STATE%.batch"
if errorlevel 1 goto failed
for %%S in ("%STATE%.batch") do if %%~zS==0 goto done
curl.exe --silent --show-error --fail --max-time 300 -X POST -H "Content-Type: text/plain" %CURL_CONFIG% -T "%STATE%.batch" "%METER_EXPORT_URL%"
if errorlevel 1 goto failed
"%EXPORTER%" --commit --state "%STATE%"
if errorlevel 1 goto failed
goto batch

:done
del "%STATE%.batch"
exit /b 0

:failed
del "%STATE%.batch" 2>nul
exit /b 1
