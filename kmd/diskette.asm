; DISKETTE.KMD - the diskette controller and each diskette drive the configuration lists, at
; the controller's ports: a reset (the controller's interrupt, then the four drives' ready
; changes), the version command (a µPD765A answers it as invalid), then for each drive a
; recalibrate to track 0, the data rate that reads its diskette (and another one that must
; not), full-stroke seeks timed against the step rate, and after each seek the cylinder the
; head really reads; the change line once the head has stepped. Then through INT 13h every
; sector of a sample of tracks (cylinder 0, the last, and two more that change with each pass),
; and, only when the operator has said in the interrogation that the diskette is a scratch
; diskette, a write-read-compare of its last track, which is put back afterwards.
        bits 16
        org 0
%include "kmd.inc"

TESTNUM         equ 9
MAX_LISTED      equ 10                  ; error lines listed; the rest are counted
PORT_TICKS      equ 3                   ; the controller takes or gives a byte within this
INT_TICKS       equ 37                  ; a command's interrupt within two seconds
RECAL_STEPS     equ 77                  ; a recalibrate gives up after these
TRACK_BYTES     equ 18 * 512

FDC_DOR         equ 3F2h
FDC_MSR         equ 3F4h
FDC_DATA        equ 3F5h
FDC_DIR         equ 3F7h                ; read: bit 7 the change line; write: the data rate
BDA_SEEK_STATUS equ 3Eh                 ; bit 7: the diskette interrupt came
BDA_MOTOR_STATUS equ 3Fh
BDA_MOTOR_COUNT equ 40h
BDA_LAST_RATE   equ 8Bh

start:  kmd_enter
        kmd_dispatch identify, run, interrogate

identify:
        kmd_identify TESTNUM, desc
        kmd_return RESULT_OK

; --- interrogation: may the diskette in each drive be written? ----------------------------

interrogate:
        mov byte [scratch], 0
        mov byte [scratch + 1], 0
        call kmd_screen_save
        xor bx, bx
.drive: mov [drive], bl
        call drive_type
        test al, al
        jz .next
        mov al, 'A'
        add al, bl
        mov [q_letter], al
        mov si, q_scratch
        mov ah, 0                       ; Enter: no
        call kmd_ask
        cmp al, 2
        je .stop
        mov bl, [drive]
        xor bh, bh
        mov [scratch + bx], al
.next:  mov bl, [drive]
        xor bh, bh
        inc bx
        cmp bx, 2
        jb .drive
        call kmd_screen_restore
        kmd_return RESULT_OK
.stop:  call kmd_screen_restore
        kmd_return RESULT_STOP

; --- a pass ----------------------------------------------------------------------------------

run:    mov ax, MAX_LISTED
        call kmd_limit_begin
        cmp bx, MODE_RUN
        jne .asked
        mov byte [scratch], 0           ; no interrogation: nothing is written
        mov byte [scratch + 1], 0
.asked: inc word [passes]
        call pick_buffers
        call fdc_reset
        jc .done
        call fdc_version
        mov byte [drive], 0
.drive: call drive_type
        test al, al
        jz .next
        mov [type], al
        call test_drive
.next:  inc byte [drive]
        cmp byte [drive], 2
        jb .drive
.done:  call bios_state
        mov si, t_diskette
        mov di, t_more
        call kmd_limit_end
        kmd_finish desc

; drive_type: AL = the CMOS type of drive [drive] by INT 13h AH=08h (0: none).
drive_type:
        push bx
        push cx
        push dx
        push di
        push es
        mov ah, 08h
        mov dl, [drive]
        int 13h
        mov al, bl
        jnc .ok
        xor al, al
.ok:    pop es
        pop di
        pop dx
        pop cx
        pop bx
        ret

; pick_buffers: two track buffers, neither across a 64 KB boundary (the DMA controller's
; address does not carry into its page).
pick_buffers:
        mov si, buffers
        mov di, buf1
        call .one
        mov di, buf2
.one:   mov ax, cs
        mov cl, 4
        shl ax, cl
        add ax, si                      ; the low 16 bits of the linear address
        add ax, TRACK_BYTES - 1
        jnc .fits
        add si, TRACK_BYTES             ; this one crosses: the next does not
.fits:  mov [di], si
        add si, TRACK_BYTES
        ret

; --- the controller --------------------------------------------------------------------------

; fdc_reset: the adapter's reset, the interrupt that ends it, the ready changes of the four
; drives, and the specify bytes from the BIOS's parameter table. CF when the controller failed.
fdc_reset:
        push es
        push word BDA_SEG
        pop es
        and byte [es:BDA_SEEK_STATUS], 7Fh
        and byte [es:BDA_MOTOR_STATUS], 0F0h
        pop es
        mov dx, FDC_DOR
        mov al, 08h                     ; reset, DMA and interrupt enabled, motors off
        out dx, al
        mov cx, 20
.hold:  jmp short $+2
        loop .hold
        mov al, 0Ch
        out dx, al
        call wait_int
        jnc .sense
        mov dx, FDC_MSR
        in al, dx
        mov si, t_no_reset_int
        test al, al
        jnz .report
        mov si, t_dead
.report:
        call kmd_limit
        jc .failed
        call kmd_error
        mov si, t_3f4
        call kmd_put
        call kmd_hex8
        mov si, t_endh
        call kmd_put
.failed:
        stc
        ret
.sense: mov byte [unit], 0
.unit:  call fdc_sense
        jc .failed
        mov al, [res]
        mov ah, [unit]
        or ah, 0C0h
        cmp al, ah
        je .next
        call kmd_limit
        jc .failed
        mov si, t_reset_st0
        call kmd_error
        call kmd_hex8
        mov si, t_expected
        call kmd_put
        mov al, ah
        call kmd_hex8
        mov si, t_endh
        call kmd_put
        stc
        ret
.next:  inc byte [unit]
        cmp byte [unit], 4
        jb .unit
        call specify
        ret

specify:
        push ds
        xor ax, ax
        mov ds, ax
        lds si, [1Eh * 4]               ; the diskette parameter table
        mov bx, [si]                    ; its two specify bytes
        pop ds
        mov al, 03h
        call fdc_out
        jc .ret
        mov al, bl
        call fdc_out
        jc .ret
        mov al, bh
        call fdc_out
.ret:   ret

; fdc_version: a µPD765A answers the version command as an invalid one (80h), later
; controllers with 90h; anything else is a fault.
fdc_version:
        mov al, 10h
        call fdc_out
        jc .ret
        call fdc_results
        jc .ret
        mov al, [res]
        cmp al, 80h
        je .ret
        cmp al, 90h
        je .ret
        call kmd_limit
        jc .ret
        mov si, t_version
        call kmd_error
        call kmd_hex8
        mov si, t_version2
        call kmd_put
.ret:   ret

; put_sense: appends what sense interrupt status gave: ST0 and the present cylinder.
put_sense:
        mov al, [res]
        call kmd_hex8
        mov si, t_pcn
        call kmd_put
        mov al, [res + 1]
        call kmd_hex8
        mov si, t_endh
        call kmd_put
        ret

; fdc_out: AL to the controller once it asks for a byte. CF (reported) when it does not.
fdc_out:
        push ax
        push dx
        push di
        mov [out_byte], al
        call kmd_wait_begin
        mov dx, FDC_MSR
.look:  in al, dx
        and al, 0C0h
        cmp al, 80h
        je .put
        mov ax, PORT_TICKS
        call kmd_wait_over
        jnc .look
        in al, dx
        mov si, t_no_byte
        call port_failure
        stc
        jmp .ret
.put:   mov dx, FDC_DATA
        mov al, [out_byte]
        out dx, al
        clc
.ret:   pop di
        pop dx
        pop ax
        ret

; fdc_results: the result bytes into res (at most seven). CF (reported) when the controller
; does not give them.
fdc_results:
        push ax
        push cx
        push dx
        push di
        xor cx, cx
.byte:  call kmd_wait_begin
        mov dx, FDC_MSR
.look:  in al, dx
        test al, 80h
        jnz .ready
        mov ax, PORT_TICKS
        call kmd_wait_over
        jnc .look
        in al, dx
        mov si, t_no_result
        call port_failure
        stc
        jmp .ret
.ready: test al, 40h
        jz .done                        ; it takes commands again: the result phase is over
        cmp cx, 7
        jae .done
        mov dx, FDC_DATA
        in al, dx
        mov di, cx
        mov [res + di], al
        inc cx
        jmp .byte
.done:  mov [res_count], cl
        clc
.ret:   pop di
        pop dx
        pop cx
        pop ax
        ret

; port_failure: "DISKETTE CONTROLLER <text at SI> (MAIN STATUS 3F4H IS xxH)" for AL.
port_failure:
        call kmd_limit
        jc .ret
        push si
        mov si, t_controller
        call kmd_error
        pop si
        call kmd_put
        mov si, t_3f4
        call kmd_put
        call kmd_hex8
        mov si, t_endh
        call kmd_put
.ret:   ret

; wait_int: the controller's interrupt (the BIOS's INT 0Eh sets 0040:003E bit 7). CF when it
; does not come.
wait_int:
        push ax
        push bx
        push cx
        push es
        push word BDA_SEG
        pop es
        mov bx, BDA_SEEK_STATUS
        mov al, 80h
        mov cx, INT_TICKS
        call kmd_wait_flag
        pop es
        pop cx
        pop bx
        pop ax
        ret

fdc_sense:
        mov al, 08h
        call fdc_out
        jc .ret
        call fdc_results
.ret:   ret

; --- one drive at the ports ------------------------------------------------------------------

; test_drive: drive [drive] of CMOS type [type].
test_drive:
        mov al, 'A'
        add al, [drive]
        mov [t_letter], al
        call motor_on
        call recalibrate
        jc .off
        call check_track0
        call find_rate
        jc .off
        call check_rate
        call find_sides
        mov byte [misplaced], 0
        call seek_test
        jc .off
        call check_change_line
        jc .off
        call bios_state
        ; The BIOS's reads would only show again what the seeks showed.
        cmp byte [misplaced], 0
        jne .off
        call read_samples
        mov bl, [drive]
        xor bh, bh
        cmp byte [scratch + bx], 1
        jne .off
        call write_test
.off:   call motor_off
        ret

; motor_on: the drive selected and its motor on, as the BIOS would leave it (0040:003F, and
; the motor count held up so the timer tick does not stop it meanwhile).
motor_on:
        push es
        push word BDA_SEG
        pop es
        mov cl, [drive]
        mov al, 1
        shl al, cl
        mov [es:BDA_MOTOR_STATUS], al
        mov byte [es:BDA_MOTOR_COUNT], 0FFh
        pop es
        mov al, 10h
        shl al, cl
        or al, 0Ch
        or al, [drive]
        mov [dor], al
        mov dx, FDC_DOR
        out dx, al
        ret

; motor_off: the motor goes off when the BIOS's time-out runs down.
motor_off:
        push es
        push ds
        xor ax, ax
        mov ds, ax
        lds si, [1Eh * 4]
        mov al, [si + 2]                ; the motor's time after an operation, in ticks
        pop ds
        push word BDA_SEG
        pop es
        mov [es:BDA_MOTOR_COUNT], al
        pop es
        ret

; bios_state: what the BIOS must do again after the ports were used: recalibrate each drive
; and write the data rate.
bios_state:
        push es
        push word BDA_SEG
        pop es
        and byte [es:BDA_SEEK_STATUS], 70h
        mov byte [es:BDA_LAST_RATE], 0C0h
        pop es
        ret

; recalibrate: to track 0, a second time from beyond cylinder 77. CF (reported) on failure.
recalibrate:
        call recal_once
        jc .ret
        test byte [res], 10h            ; equipment check: track 0 not reached yet
        jz .check
        call recal_once
        jc .ret
.check: mov al, [res]
        and al, 0F0h
        cmp al, 20h
        jne .bad
        cmp byte [res + 1], 0
        je .ok
.bad:   call kmd_limit
        jc .fail
        mov si, t_recal
        call drive_error
        call put_sense
.fail:  stc
        ret
.ok:    mov byte [pcn], 0
        clc
.ret:   ret

recal_once:
        mov al, 07h
        call fdc_out
        jc .ret
        mov al, [drive]
        call fdc_out
        jc .ret
        call wait_int
        jc no_interrupt
        call fdc_sense
.ret:   ret

; no_interrupt: the command's interrupt did not come: said, the controller reset. CF.
no_interrupt:
        call kmd_limit
        jc .reset
        mov si, t_no_int
        call drive_error
.reset: call fdc_reset
        stc
        ret

; drive_error: counts an error and starts its line: "DISKETTE DRIVE A: " and the text at SI.
drive_error:
        push si
        mov si, t_drive
        call kmd_error
        pop si
        call kmd_put
        ret

; check_track0: after a recalibrate the drive signals track 0 (sense drive status, ST3 bit 4).
check_track0:
        mov al, 04h
        call fdc_out
        jc .ret
        mov al, [drive]
        call fdc_out
        jc .ret
        call fdc_results
        jc .ret
        test byte [res], 10h
        jnz .ret
        call kmd_limit
        jc .ret
        mov si, t_no_track0
        call drive_error
        mov al, [res]
        call kmd_hex8
        mov si, t_endh
        call kmd_put
.ret:   ret

; --- the diskette: data rate, sides, seeks ---------------------------------------------------

; The diskettes each drive type reads: a data rate, and at it the cylinders and sectors per
; track of the diskette, and whether the drive steps twice per cylinder. A zero ends a type.
media:  ;  type rate cyls spt double
        db 1, 2, 40, 9, 0
        db 2, 0, 80, 15, 0
        db 2, 1, 40, 9, 1
        db 3, 2, 80, 9, 0
        db 4, 0, 80, 18, 0
        db 4, 2, 80, 9, 0
        db 0

; find_rate: the first data rate of the drive's type at which read ID finds an address mark:
; the diskette's. CF (reported) when none does, or no diskette turns.
find_rate:
        mov si, media
.row:   cmp byte [si], 0
        je .none
        mov al, [type]
        cmp [si], al
        jne .skip
        mov al, [si + 1]
        mov [rate], al
        mov al, [si + 2]
        mov [cylinders], al
        mov al, [si + 3]
        mov [sectors], al
        mov al, [si + 4]
        mov [double], al
        mov al, [rate]
        call set_rate
        mov byte [head], 0
        push si
        call read_id
        pop si
        jc .gone                        ; no interrupt: nothing turns
        test byte [res], 0C0h
        jz .found
.skip:  add si, 5
        jmp .row
.found: clc
        ret
.gone:  stc
        ret
.none:  call kmd_limit
        jc .fail
        mov si, t_no_rate
        call drive_error
        mov al, [res + 1]
        call kmd_hex8
        mov si, t_endh
        call kmd_put
.fail:  stc
        ret

; check_rate: at a rate the diskette was not written at, read ID must find no address mark.
check_rate:
        mov al, 2                       ; 250 kb/s for a high-density diskette
        cmp byte [rate], 0
        je .try
        xor al, al                      ; 500 kb/s for the others
.try:   mov [other_rate], al
        call set_rate
        mov byte [head], 0
        call read_id
        jc .back
        test byte [res], 0C0h
        jnz .back
        call kmd_limit
        jc .back
        mov si, t_rate_same
        call drive_error
        mov al, [other_rate]
        call rate_name
        mov si, t_rate_as
        call kmd_put
        mov al, [rate]
        call rate_name
        mov si, t_rate_end
        call kmd_put
.back:  mov al, [rate]
        call set_rate
        ret

; rate_name: "500", "300" or "250" for the rate code AL.
rate_name:
        push si
        mov si, t_500
        cmp al, 0
        je .put
        mov si, t_300
        cmp al, 1
        je .put
        mov si, t_250
.put:   call kmd_put
        pop si
        ret

set_rate:
        mov dx, FDC_DIR
        out dx, al
        ret

; find_sides: a 40-track diskette may have one side only: read ID on head 1 tells.
find_sides:
        mov byte [heads], 2
        cmp byte [cylinders], 40
        jne .ret
        mov byte [head], 1
        call read_id
        jc .ret
        test byte [res], 0C0h
        jz .ret
        mov byte [heads], 1
.ret:   ret

; read_id: the next ID field on head [head]; res holds the result. CF (reported, controller
; reset) when the interrupt does not come: no diskette turns in the drive.
read_id:
        mov al, 4Ah
        call fdc_out
        jc .ret
        mov al, [head]
        shl al, 2
        or al, [drive]
        call fdc_out
        jc .ret
        call wait_int
        jc .none
        call fdc_results
.ret:   ret
.none:  call kmd_limit
        jc .reset
        mov si, t_no_diskette
        call drive_error
.reset: call fdc_reset
        call motor_on
        stc
        ret

; seek: the head to the diskette's cylinder AL (twice that many steps when double stepping),
; the seek's end checked. CF (reported) on failure.
seek:
        mov [target], al
        mov cl, [double]
        shl al, cl
        mov [position], al
        mov al, 0Fh
        call fdc_out
        jc .ret
        mov al, [drive]
        call fdc_out
        jc .ret
        mov al, [position]
        call fdc_out
        jc .ret
        call wait_int
        jc no_interrupt
        call fdc_sense
        jc .ret
        mov al, [res]
        and al, 0E0h
        cmp al, 20h
        jne .bad
        mov al, [res + 1]
        cmp al, [position]
        je .ok
.bad:   call kmd_limit
        jc .fail
        mov si, t_seek_to
        call drive_error
        mov al, [position]
        xor ah, ah
        call kmd_dec
        mov si, t_seek_st0
        call kmd_put
        call put_sense
.fail:  stc
        ret
.ok:    clc
.ret:   ret

; seek_test: the last cylinder, the first, the middle, the second and the last again, each
; checked by the cylinder the head then reads; then four strokes across the disk timed
; against the specified step rate.
seek_test:
        mov al, [cylinders]
        dec al
        mov [last], al
        mov si, stops
.stop:  lodsb
        cmp al, 0FEh
        je .timed
        cmp al, 0FFh
        jne .have
        mov al, [last]
        jmp .go
.have:  cmp al, 0FDh
        jne .go
        mov al, [cylinders]
        shr al, 1
.go:    push si
        call seek
        jc .failed
        call check_cylinder
        pop si
        jc .ret
        jmp .stop
.failed:
        pop si
        stc
        ret
.timed: call timed_strokes
        clc
.ret:   ret

stops   db 0FFh, 0, 0FDh, 1, 0FFh, 0FEh  ; FFh the last, FDh the middle, FEh the end

; check_cylinder: read ID must find the cylinder the head was sent to. CF when no ID is read.
check_cylinder:
        mov byte [head], 0
        call read_id
        jc .ret
        test byte [res], 0C0h
        jnz .unread
        mov al, [res + 3]
        cmp al, [target]
        je .ok
        mov byte [misplaced], 1
        call kmd_limit
        jc .ok
        mov si, t_seek_error
        call drive_error
        mov al, [target]
        xor ah, ah
        call kmd_dec
        mov si, t_reads
        call kmd_put
        mov al, [res + 3]
        xor ah, ah
        call kmd_dec
        mov si, t_crlf
        call kmd_put
.ok:    clc
.ret:   ret
.unread:
        mov byte [misplaced], 1
        call kmd_limit
        jc .ok
        mov si, t_no_id
        call drive_error
        mov al, [target]
        xor ah, ah
        call kmd_dec
        mov si, t_st1
        call kmd_put
        mov al, [res + 1]
        call kmd_hex8
        mov si, t_endh
        call kmd_put
        clc
        ret

; timed_strokes: four seeks between the last cylinder and the first; they must take about
; their steps at the specified rate ((16 - SRT) ms at 500 kb/s, 5/3 of that at 300, twice that
; at 250): from half that to twice that, a tick either way.
timed_strokes:
        call kmd_ticks_now
        mov [stroke_t0], ax
        mov [stroke_t0 + 2], dx
        mov byte [stroke_to], 0
        mov cx, 4
.one:   push cx
        mov al, [stroke_to]
        call seek
        pop cx
        jc .ret
        mov al, [stroke_to]
        xor al, [last]                  ; 0, the last, 0, the last
        mov [stroke_to], al
        loop .one
        mov ax, [stroke_t0]
        mov dx, [stroke_t0 + 2]
        call kmd_ticks_since
        mov [took], ax
        mov al, [last]
        xor ah, ah
        mov cl, [double]
        shl ax, cl
        shl ax, 2                       ; the steps of four strokes
        mov bx, ax
        push ds
        xor ax, ax
        mov ds, ax
        lds si, [1Eh * 4]
        mov cl, [si]                    ; SRT in the high nibble of the first specify byte
        pop ds
        shr cl, 4
        mov ax, 16
        sub al, cl
        mul bx                          ; ms at 500 kb/s
        cmp byte [rate], 1
        jne .not300
        mov bx, 5
        mul bx
        mov bx, 3
        div bx
        jmp .have
.not300:
        cmp byte [rate], 2
        jne .have
        shl ax, 1
.have:  mov [expected_ms], ax
        mov bx, 55
        xor dx, dx
        div bx
        mov [expected], ax              ; ticks
        shr ax, 1
        jz .low_ok
        dec ax
        cmp [took], ax
        jb .bad
.low_ok:
        mov ax, [expected]
        shl ax, 1
        add ax, 2
        cmp [took], ax
        jbe .ret
.bad:   call kmd_limit
        jc .ret
        mov si, t_slow
        call drive_error
        mov ax, [took]
        mov bx, 55
        mul bx
        call kmd_dec
        mov si, t_slow2
        call kmd_put
        mov ax, [expected_ms]
        call kmd_dec
        mov si, t_ms
        call kmd_put
.ret:   ret

; check_change_line: with the diskette in and the head stepped, the change line (3F7h bit 7)
; must be inactive; the 360 KB drive has none. CF when it stays active: the BIOS then takes
; every access for a change, and its reads are not tried.
check_change_line:
        cmp byte [type], 1
        je .ok
        mov dx, FDC_DIR
        in al, dx
        test al, 80h
        jz .ok
        call kmd_limit
        jc .fail
        mov si, t_change
        call drive_error
.fail:  stc
        ret
.ok:    clc
        ret

; --- the diskette through INT 13h ------------------------------------------------------------

; read_samples: every sector of cylinder 0, the last cylinder and two more (moving on with
; each pass), on each side.
read_samples:
        mov al, 0
        call read_cylinder
        mov al, [last]
        call read_cylinder
        mov al, byte [passes]
        mov bl, 7
        mul bl
        mov bl, [cylinders]
        sub bl, 2
        div bl
        mov al, ah                      ; (passes x 7) mod (cylinders - 2)
        push ax
        inc al                          ; one of cylinders 1 to the last but one
        call read_cylinder
        pop ax
        mov bl, [cylinders]             ; and the one half the disk on from it
        shr bl, 1
        add al, bl
        mov bl, [cylinders]
        sub bl, 2
        cmp al, bl
        jb .go
        sub al, bl
.go:    inc al
        call read_cylinder
        ret

read_cylinder:
        mov [target], al
        mov byte [head], 0
.side:  mov bx, [buf1]
        mov ah, 02h
        call track_io
        inc byte [head]
        mov al, [head]
        cmp al, [heads]
        jb .side
        ret

; track_io: INT 13h function AH on the whole track [target], [head] at CS:BX, once more after
; a diskette change is reported. Reports a failure; CF then.
track_io:
        mov [function], ah
        mov [buffer], bx
        mov byte [tries], 2
.try:   push es
        push cs
        pop es
        mov ah, [function]
        mov al, [sectors]
        mov ch, [target]
        mov cl, 1
        mov dh, [head]
        mov dl, [drive]
        mov bx, [buffer]
        int 13h
        pop es
        jnc .ok
        mov [status], ah
        mov [done], al
        cmp ah, 06h                     ; the diskette changed: again
        jne .bad
        dec byte [tries]
        jnz .try
.bad:   ; An 8-sector diskette read as a 9-sector one stops after sector 8.
        cmp byte [status], 04h
        jne .report
        cmp byte [sectors], 9
        jne .report
        cmp byte [done], 8
        jne .report
        cmp byte [cylinders], 40
        jne .report
        mov byte [sectors], 8
        jmp .try
.report:
        call kmd_limit
        jc .fail
        mov si, t_io_read
        cmp byte [function], 03h
        jne .name
        mov si, t_io_write
.name:  call drive_error
        call where
        mov si, t_sector
        call kmd_put
        mov al, [done]
        inc al
        xor ah, ah
        call kmd_dec
        mov si, t_status
        call kmd_put
        mov al, [status]
        call kmd_hex8
        mov si, t_h_paren
        call kmd_put
        call status_name
        mov si, t_paren_end
        call kmd_put
.fail:  stc
        ret
.ok:    clc
        ret

; where: "CYLINDER c HEAD h".
where:  mov si, t_cylinder
        call kmd_put
        mov al, [target]
        xor ah, ah
        call kmd_dec
        mov si, t_head
        call kmd_put
        mov al, [head]
        xor ah, ah
        call kmd_dec
        ret

; status_name: the name of the INT 13h status [status].
status_name:
        mov si, statuses
.next:  lodsb
        cmp al, [status]
        je .found
        test al, al
        jz .found                       ; 00h ends the table: "ERROR"
.skip:  lodsb
        test al, al
        jnz .skip
        jmp .next
.found: call kmd_put
        ret

statuses:
        db 01h, "BAD COMMAND", 0
        db 02h, "ADDRESS MARK NOT FOUND", 0
        db 03h, "WRITE-PROTECTED", 0
        db 04h, "SECTOR NOT FOUND", 0
        db 06h, "DISKETTE CHANGED", 0
        db 08h, "DMA OVERRUN", 0
        db 09h, "DMA BOUNDARY", 0
        db 10h, "CRC ERROR", 0
        db 20h, "CONTROLLER FAILED", 0
        db 40h, "SEEK FAILED", 0
        db 80h, "TIME-OUT, NOT READY", 0
        db 00h, "ERROR", 0

; write_test: the last track of the last cylinder saved, written with a pattern, read back
; and compared, and put back.
write_test:
        mov al, [last]
        mov [target], al
        mov al, [heads]
        dec al
        mov [head], al
        mov bx, [buf1]
        mov ah, 02h
        call track_io
        jc .ret
        call fill_pattern
        mov bx, [buf2]
        mov ah, 03h
        call track_io
        jc .ret
        mov di, [buf2]
        mov cx, TRACK_BYTES / 2
        xor ax, ax
        push es
        push cs
        pop es
        rep stosw
        pop es
        mov bx, [buf2]
        mov ah, 02h
        call track_io
        jc .put_back
        call compare_pattern
.put_back:
        mov bx, [buf1]
        mov ah, 03h
        call track_io
        jnc .ret
        call kmd_limit
        jc .ret
        mov si, t_not_back
        call drive_error
        call where
        mov si, t_crlf
        call kmd_put
.ret:   ret

; The pattern: each byte its offset in the track mixed with the pass.
pattern_byte:                           ; AL = the pattern's byte at offset CX
        mov ax, cx
        xor al, ah
        add al, byte [passes]
        xor al, 5Ah
        ret

fill_pattern:
        mov di, [buf2]
        xor cx, cx
.next:  call pattern_byte
        mov [di], al
        inc di
        inc cx
        cmp cx, TRACK_BYTES
        jb .next
        ret

compare_pattern:
        mov si, [buf2]
        xor cx, cx
        mov al, [sectors]
        mov ah, 0
        mov bx, 512
        mul bx
        mov [track_len], ax
.next:  call pattern_byte
        cmp [si], al
        jne .bad
        inc si
        inc cx
        cmp cx, [track_len]
        jb .next
        ret
.bad:   mov [wrote], al
        mov al, [si]
        mov [read_back], al
        call kmd_limit
        jc .ret
        mov si, t_compare
        call drive_error
        call where
        mov si, t_sector
        call kmd_put
        mov ax, cx
        mov cl, 9
        shr ax, cl
        inc ax
        call kmd_dec
        mov si, t_wrote
        call kmd_put
        mov al, [wrote]
        call kmd_hex8
        mov si, t_read
        call kmd_put
        mov al, [read_back]
        call kmd_hex8
        mov si, t_endh
        call kmd_put
.ret:   ret

desc    db "DISKETTE CONTROLLER, DRIVES, SEEKS AND MEDIA", 0
q_scratch db "DISKETTE TEST", 13, 10, 13, 10
        db "IS THE DISKETTE IN DRIVE "
q_letter db "A A SCRATCH DISKETTE THAT MAY BE WRITTEN (Y/N)? ", 0
t_diskette db "DISKETTE: ", 0
t_more  db " MORE ERRORS NOT LISTED", 13, 10, 0
t_controller db "DISKETTE CONTROLLER ", 0
t_dead  db "DISKETTE CONTROLLER DOES NOT ANSWER: NO INTERRUPT AFTER A RESET", 0
t_no_reset_int db "DISKETTE CONTROLLER: NO INTERRUPT (IRQ 6) AFTER A RESET", 0
t_3f4   db " (MAIN STATUS 3F4H IS ", 0
t_endh  db "H)", 13, 10, 0
t_reset_st0 db "DISKETTE CONTROLLER: AFTER A RESET ST0 IS ", 0
t_expected db "H, NOT ", 0
t_version db "DISKETTE CONTROLLER ANSWERS THE VERSION COMMAND WITH ", 0
t_version2 db "H, NEITHER 80H (UPD765A) NOR 90H", 13, 10, 0
t_no_byte db "DOES NOT TAKE A COMMAND BYTE", 0
t_no_result db "GIVES NO RESULT BYTE", 0
t_drive db "DISKETTE DRIVE "
t_letter db "A: ", 0
t_no_int db "NO INTERRUPT AFTER A COMMAND; THE CONTROLLER WAS RESET", 13, 10, 0
t_recal db "RECALIBRATE DOES NOT REACH TRACK 0 (ST0 ", 0
t_pcn   db "H, CYLINDER ", 0
t_no_track0 db "TRACK 0 NOT SIGNALLED AFTER A RECALIBRATE (ST3 ", 0
t_no_rate db "NO DATA RATE OF THE DRIVE READS THE DISKETTE: NO ADDRESS MARK (ST1 ", 0
t_rate_same db "READ ID SUCCEEDS AT ", 0
t_rate_as db " KB/S AS WELL AS AT ", 0
t_rate_end db " KB/S: THE DATA RATE DOES NOT TAKE", 13, 10, 0
t_500   db "500", 0
t_300   db "300", 0
t_250   db "250", 0
t_no_diskette db "NO DISKETTE TURNS IN THE DRIVE (READ ID GETS NO INTERRUPT)", 13, 10, 0
t_seek_to db "SEEK TO HEAD POSITION ", 0
t_seek_st0 db " ENDS WITH ST0 ", 0
t_seek_error db "SEEK ERROR: SENT TO CYLINDER ", 0
t_reads db ", THE HEAD READS CYLINDER ", 0
t_crlf  db 13, 10, 0
t_no_id db "NO ID FIELD READ AFTER A SEEK TO CYLINDER ", 0
t_st1   db " (ST1 ", 0
t_slow  db "FOUR FULL SEEKS TOOK ABOUT ", 0
t_slow2 db " MS, THE STEP RATE GIVES ", 0
t_ms    db " MS", 13, 10, 0
t_change db "CHANGE LINE STAYS ACTIVE WITH A DISKETTE IN AFTER A STEP (3F7H BIT 7)", 13, 10, 0
t_io_read db "READ ERROR AT ", 0
t_io_write db "WRITE ERROR AT ", 0
t_cylinder db "CYLINDER ", 0
t_head  db " HEAD ", 0
t_sector db " SECTOR ", 0
t_status db ": INT 13H STATUS ", 0
t_h_paren db "H (", 0
t_paren_end db ")", 13, 10, 0
t_not_back db "THE WRITE TEST COULD NOT PUT BACK THE TRACK AT ", 0
t_compare db "WRITE-READ COMPARE FAILED AT ", 0
t_wrote db ": WROTE ", 0
t_read  db "H, READ ", 0

misplaced   db 0                        ; a seek left the head elsewhere
stroke_to   db 0
scratch     db 0, 0                     ; the operator's answers, kept between calls
passes      dw 0
drive       db 0
type        db 0
unit        db 0
dor         db 0
rate        db 0
other_rate  db 0
cylinders   db 0
sectors     db 0
heads       db 0
double      db 0
last        db 0
head        db 0
target      db 0
position    db 0
pcn         db 0
out_byte    db 0
res         times 7 db 0
res_count   db 0
function    db 0
tries       db 0
status      db 0
done        db 0
wrote       db 0
read_back   db 0
buffer      dw 0
buf1        dw 0
buf2        dw 0
track_len   dw 0
took        dw 0
expected    dw 0
expected_ms dw 0
stroke_t0   dd 0

        kmd_library

buffers times 3 * TRACK_BYTES db 0
