# fish completion for korvanex-report

function __korvanex_report_no_command
    not __fish_seen_subcommand_from parse run compare fleet explain
end

function __korvanex_report_after_dashes
    contains -- -- (commandline -opc)
end

complete -c korvanex-report -f
complete -c korvanex-report -n __korvanex_report_no_command -s h -l help -d 'Print help and exit'
complete -c korvanex-report -n __korvanex_report_no_command -l version -d 'Print the version and exit'
complete -c korvanex-report -n __korvanex_report_no_command -a parse -d 'Print reports as JSON, CSV or Prometheus metrics'
complete -c korvanex-report -n __korvanex_report_no_command -a run -d 'Run korvanex several times and summarise'
complete -c korvanex-report -n __korvanex_report_no_command -a compare -d 'Print reports side by side'
complete -c korvanex-report -n __korvanex_report_no_command -a fleet -d 'Judge every host of a fleet'
complete -c korvanex-report -n __korvanex_report_no_command -a explain -d 'What the figures mean on their machine'

# parse [--format json|csv|prometheus] [--keep-going] FILE...
set -l parse '__fish_seen_subcommand_from parse'
complete -c korvanex-report -n $parse -F
complete -c korvanex-report -n $parse -s h -l help -d 'Print help and exit'
complete -c korvanex-report -n $parse -l format -x -a 'json csv prometheus' -d 'Output format'
complete -c korvanex-report -n $parse -s k -l keep-going -d 'Go on past files that cannot be read'

# run [options] [-- korvanex arguments]
set -l run '__fish_seen_subcommand_from run; and not __korvanex_report_after_dashes'
complete -c korvanex-report -n $run -s h -l help -d 'Print help and exit'
complete -c korvanex-report -n $run -s n -l runs -x -d 'How many runs'
complete -c korvanex-report -n $run -l save -x -a '(__fish_complete_directories)' -d 'Keep each run in a folder'
complete -c korvanex-report -n $run -l korvanex -r -F -d 'The korvanex executable to run'
complete -c korvanex-report -n $run -s q -l quiet -d 'No environment warnings, no progress lines'
complete -c korvanex-report -n $run -l host -x -d 'Host name to record'
complete -c korvanex-report -n $run -l export-json -r -F -d 'Write the run record as JSON'
complete -c korvanex-report -n $run -l export-csv -r -F -d 'Write the runs as CSV'
complete -c korvanex-report -n $run -l export-markdown -r -F -d 'Write the summary as Markdown'
complete -c korvanex-report -n $run -l export-prometheus -r -F -d 'Write Prometheus metrics'
complete -c korvanex-report -n $run -l duration -x -d 'Run for this long'
complete -c korvanex-report -n $run -l keep-going -d 'Go on after a run that did not pass'
complete -c korvanex-report -n $run -l timeout -x -d 'Kill a run that takes longer'
complete -c korvanex-report -n $run -l kill-after -x -d 'Kill a run this long after asking it to stop'
complete -c korvanex-report -n $run -l smbios -r -F -d 'Read the memory modules from an SMBIOS table'
complete -c korvanex-report -n $run -l once -r -F -d 'Run nothing when this mark exists; write it after the runs'
complete -c korvanex-report -n $run -l every -x -d 'Measure again every interval until stopped'
# After --, fish offers no options of the command itself: korvanex's own are
# plain arguments there.
set -l benchmark '__fish_seen_subcommand_from run; and __korvanex_report_after_dashes'
complete -c korvanex-report -n $benchmark -a '--normal' -d 'korvanex: normal priority, a fixed buffer'
complete -c korvanex-report -n $benchmark -a '--percent' -d 'korvanex: buffer as a share of RAM'
complete -c korvanex-report -n $benchmark -a '--size-mb' -d 'korvanex: buffer in MiB'

# compare FILE... [options]
set -l compare '__fish_seen_subcommand_from compare'
complete -c korvanex-report -n $compare -F
complete -c korvanex-report -n $compare -s h -l help -d 'Print help and exit'
complete -c korvanex-report -n $compare -l svg -r -F -d 'Write a bar chart'
complete -c korvanex-report -n $compare -l baseline -r -F -d 'The report the others are compared with'
complete -c korvanex-report -n $compare -l max-drop -x -d 'Largest drop in percent that passes'
complete -c korvanex-report -n $compare -l allow-different -d 'Compare reports of different machines or settings'
complete -c korvanex-report -n $compare -l allow-partial -d 'Report interrupted or incomplete records but do not fail'
complete -c korvanex-report -n $compare -l export-json -r -F -d 'Write the comparison as JSON'
complete -c korvanex-report -n $compare -l export-markdown -r -F -d 'Write the comparison as Markdown'

# fleet INPUT... [options]
set -l fleet '__fish_seen_subcommand_from fleet'
complete -c korvanex-report -n $fleet -F
complete -c korvanex-report -n $fleet -s h -l help -d 'Print help and exit'
complete -c korvanex-report -n $fleet -l max-drop -x -d 'Largest drop below the group median in percent'
complete -c korvanex-report -n $fleet -l max-age -x -d 'Records older than this are stale'
complete -c korvanex-report -n $fleet -l since -x -d 'Records started well before this job start are stale'
complete -c korvanex-report -n $fleet -l job-timed-out -d 'The records\' job reached its time limit'
complete -c korvanex-report -n $fleet -l export-prometheus -r -F -d 'Write the verdicts as Prometheus metrics'
complete -c korvanex-report -n $fleet -l expect -x -d 'Hosts that must have a result'
complete -c korvanex-report -n $fleet -l expect-file -r -F -d 'File naming the hosts that must have a result'
complete -c korvanex-report -n $fleet -l export-json -r -F -d 'Write the verdicts as JSON'
complete -c korvanex-report -n $fleet -l export-csv -r -F -d 'Write the verdicts as CSV'
complete -c korvanex-report -n $fleet -l export-markdown -r -F -d 'Write the verdicts as Markdown'
complete -c korvanex-report -n $fleet -l svg -r -F -d 'Write a chart per group'

# explain [INPUT] [--format text|json] [--smbios FILE] [--measure [--measure-runs N] [--measure-largest MIB]
# [--korvanex PATH]]
set -l explain '__fish_seen_subcommand_from explain'
complete -c korvanex-report -n $explain -F
complete -c korvanex-report -n $explain -s h -l help -d 'Print help and exit'
complete -c korvanex-report -n $explain -l format -x -a 'text json' -d 'Output format'
complete -c korvanex-report -n $explain -l smbios -r -F -d 'Read the memory modules from an SMBIOS table'
complete -c korvanex-report -n $explain -l measure -d 'Run korvanex at a few sizes to see where the figures come from'
complete -c korvanex-report -n $explain -l measure-runs -x -d 'Runs of each size for --measure'
complete -c korvanex-report -n $explain -l measure-largest -x -d 'The largest size --measure runs, in MiB'
complete -c korvanex-report -n $explain -l korvanex -r -F -d 'The korvanex executable --measure runs'
