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
rem The batch, its token and the store's answer: this push's own files.
set "WORK=%STATE%.push%RANDOM%%RANDOM%"

rem One push at a time: STATE.lock is held open for writing across the
rem whole loop, which a second push cannot do. Each meter-export run locks
rem the same file itself, so that no run of another kind interleaves with
rem one of this push's.
set "RAN="
call :rounds 9>>"%STATE%.lock"
set "STATUS=%errorlevel%"
del "%WORK%.batch" "%WORK%.token" "%WORK%.reply" "%WORK%.code" 2>nul
if not defined RAN (
    echo meter-export-push: %STATE% is in use by another push; this one does nothing 1>&2
    exit /b 75
)
exit /b %STATUS%

:rounds
set "RAN=1"
:batch
call :list_logs
if "%LOGS%"=="" exit /b 0
set "LISTED=%ROTATED%"
"%EXPORTER%" --influx --state "%STATE%" --token-file "%WORK%.token" --max-rows %METER_EXPORT_BATCH_ROWS% %SITE_ARGS% -- %LOGS% > "%WORK%.batch"
if errorlevel 1 exit /b
for %%S in ("%WORK%.batch") do if %%~zS==0 exit /b 0
rem A log rotated while the batch was read may hold rows the batch passed:
rem the batch is dropped, and made again from the new list.
call :list_logs
if not "%ROTATED%"=="%LISTED%" goto batch
curl.exe --silent --show-error --max-time 300 -X POST -H "Content-Type: text/plain" %CURL_CONFIG% -o "%WORK%.reply" -w "%%{http_code}" -T "%WORK%.batch" "%METER_EXPORT_URL%" > "%WORK%.code"
set "CODE=000"
set /p CODE=<"%WORK%.code"
if "%CODE:~0,1%"=="2" goto commit
if "%CODE%"=="000" exit /b 1
if "%CODE:~0,1%"=="4" (
    echo meter-export-push: the store refused the batch for good ^(HTTP %CODE%^): 1>&2
    type "%WORK%.reply" 1>&2
    echo. 1>&2
    echo meter-export-push: no row after it is sent until it is taken; see "A batch the store refuses" in the docs ^(meter-export --reset-to^) 1>&2
    exit /b 1
)
echo meter-export-push: the store did not take the batch ^(HTTP %CODE%^) 1>&2
type "%WORK%.reply" 1>&2
exit /b 1

:commit
set "BATCH_TOKEN="
set /p BATCH_TOKEN=<"%WORK%.token"
"%EXPORTER%" --commit --state "%STATE%" --token %BATCH_TOKEN%
if errorlevel 1 exit /b
goto batch

rem The logs oldest first: rotated ones by the time they were last written,
rem then the live one. meter.csv?* matches meter.csv itself too (a ? may
rem match nothing at the end of a name), so that name is left out of the
rem rotated ones. ROTATED holds their names and sizes, which a rotation
rem changes.
:list_logs
set "LOGS="
set "ROTATED="
for /f "delims=" %%F in ('dir /b /od /a-d "%FOLDER%\meter.csv?*" 2^>nul') do (
    if /i not "%%F"=="meter.csv" if /i not "%%~xF"==".gz" if /i not "%%~xF"==".tmp" (
        call set LOGS=%%LOGS%% "%FOLDER%\%%F"
        for %%S in ("%FOLDER%\%%F") do call set ROTATED=%%ROTATED%% %%F:%%~zS
    )
)
if exist "%FOLDER%\meter.csv" set LOGS=%LOGS% "%FOLDER%\meter.csv"
exit /b 0
