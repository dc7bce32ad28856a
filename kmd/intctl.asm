; INTCTL.KMD - the two 8259A interrupt controllers. Each mask register (21h, A1h) keeps 00h,
; FFh, 55h and AAh. Then a real interrupt from each source the board can raise on demand: the
; timer (IRQ 0), the keyboard's echo (IRQ 1), the empty transmitter of each serial port the BIOS
; found at 3F8h (IRQ 4) or 2F8h (IRQ 3), and the real-time clock's periodic interrupt (IRQ 8, on
; the second controller, through the cascade on IRQ 2). Each must come on its vector and be in
; service while its handler runs (IRQ 8 at both controllers), and the end of interrupt must take
; it out of service. A request that never comes is told apart: none in the controller's request
; register (a dead line or a silent device), or one waiting there that is not served. Last, a
; serial port's request waits while IRQ 8 is in service and comes at its end of interrupt.
        bits 16
        org 0
%include "kmd.inc"

TESTNUM         equ 13
MASTER          equ 20h
SLAVE           equ 0A0h
OCW3_IRR        equ 0Ah
OCW3_ISR        equ 0Bh
EOI             equ 20h
BDA_COMS        equ 00h
RTC_INDEX       equ 70h
RTC_DATA        equ 71h
WAIT_TICKS      equ 3                   ; timer ticks a source may take: 110 ms at least
; a source's record in the table below
S_IRQ           equ 0                   ; byte
S_VECTOR        equ 1                   ; byte
S_START         equ 2                   ; word: raises the request (CF: not on this machine)
S_CLEAR         equ 4                   ; word: in the handler, ends the device's request
S_STOP          equ 6                   ; word: puts the device back
S_TEXT          equ 8                   ; word
S_SIZE          equ 10

start:  kmd_enter
        kmd_dispatch identify, run, interrogate

identify:
        kmd_identify TESTNUM, desc
interrogate:
        kmd_return RESULT_OK

run:    sti
        mov dx, MASTER + 1
        mov si, t_mask1
        call check_mask
        mov dx, SLAVE + 1
        mov si, t_mask2
        call check_mask
        mov word [failed], 0
        mov si, sources
.source:
        cmp byte [si], 0FFh
        je .nested
        push si
        call test_source
        pop si
        add si, S_SIZE
        jmp .source
.nested:
        call check_nesting
        kmd_finish desc

; --- the masks -----------------------------------------------------------------------------

; check_mask: the mask register at port DX keeps each pattern; SI names it. Put back after.
check_mask:
        pushf
        cli
        in al, dx
        mov [old_mask], al
        mov bx, patterns
        mov cx, 4
.one:   mov al, [bx]
        out dx, al
        jmp short $+2
        in al, dx
        cmp al, [bx]
        jne .bad
        inc bx
        loop .one
        mov al, [old_mask]
        out dx, al
        popf
        ret
.bad:   mov [got], al
        mov al, [old_mask]
        out dx, al
        popf
        call kmd_error
        mov si, t_wrote
        call kmd_put
        mov al, [bx]
        call kmd_hex8
        mov si, t_read
        call kmd_put
        mov al, [got]
        call kmd_hex8
        mov si, t_endh
        jmp kmd_put

; --- one source ----------------------------------------------------------------------------

; test_source: the source whose record SI points at.
test_source:
        mov [src], si
        mov al, [si + S_IRQ]
        mov [irq], al
        call mask_bits                  ; BL = the bit at its controller, DX = its data port
        mov byte [count], 0
        mov byte [isr_master], 0
        mov byte [isr_slave], 0
        call hook
        cli
        in al, dx                       ; unmask the line (IRQ 2 stays as the BIOS leaves it)
        mov [old_mask], al
        mov ah, bl
        not ah
        and al, ah
        out dx, al
        sti
        mov si, [src]
        call [si + S_START]
        jnc .started
        cli                             ; not on this machine
        mov dx, [mask_port]
        mov al, [old_mask]
        out dx, al
        call unhook
        sti
        ret
.started:
        call kmd_wait_begin
.wait:  cmp byte [count], 0
        jne .came
        mov ax, WAIT_TICKS
        call kmd_wait_over
        jnc .wait
.came:  cli
        call requests                   ; before anything is put back: what waits unserved
        mov dx, [mask_port]
        mov al, [old_mask]
        out dx, al
        call unhook
        sti
        mov si, [src]
        call [si + S_STOP]
        cmp byte [count], 0
        je .never
        call judge_service
        ret
.never: mov cl, [irq]
        mov ax, 1
        shl ax, cl
        or [failed], ax
        call never_came
        ret

; mask_bits: for [irq], BL = its bit at its controller and DX = [mask_port] = that data port.
mask_bits:
        mov cl, [irq]
        mov dx, MASTER + 1
        cmp cl, 8
        jb .bit
        sub cl, 8
        mov dx, SLAVE + 1
.bit:   mov bl, 1
        shl bl, cl
        mov [mask_port], dx
        mov [irq_bit], bl
        ret

; hook / unhook: our handler on the source's vector, and the old one back.
hook:   push es
        push bx
        xor ax, ax
        mov es, ax
        mov bx, [src]
        mov bl, [bx + S_VECTOR]
        xor bh, bh
        shl bx, 2
        mov [vector_at], bx
        cli
        mov ax, [es:bx]
        mov [old_vector], ax
        mov ax, [es:bx + 2]
        mov [old_vector + 2], ax
        mov word [es:bx], handler
        mov [es:bx + 2], cs
        sti
        pop bx
        pop es
        ret

unhook: push es
        push bx
        xor ax, ax
        mov es, ax
        mov bx, [vector_at]
        pushf
        cli
        mov ax, [old_vector]
        mov [es:bx], ax
        mov ax, [old_vector + 2]
        mov [es:bx + 2], ax
        popf
        pop bx
        pop es
        ret

; handler: records both controllers' in-service registers, lets the device end its request,
; and gives the end of interrupt (the slave's first for IRQ 8-15); the timer's goes on to the
; BIOS's handler, which counts the tick and gives it.
handler:
        push ax
        push bx
        push dx
        mov al, OCW3_ISR
        out MASTER, al
        out SLAVE, al
        in al, MASTER
        mov [cs:isr_master], al
        in al, SLAVE
        mov [cs:isr_slave], al
        mov al, OCW3_IRR
        out MASTER, al
        out SLAVE, al
        inc byte [cs:count]
        mov bx, [cs:src]
        call [cs:bx + S_CLEAR]
        cmp byte [cs:irq], 0
        je .chain
        mov al, EOI
        cmp byte [cs:irq], 8
        jb .master
        out SLAVE, al
.master:
        out MASTER, al
        pop dx
        pop bx
        pop ax
        iret
.chain: pop dx
        pop bx
        pop ax
        jmp far [cs:old_vector]

; requests: with interrupts off, [irr] = the request register of the source's controller and
; [irr_master] the first controller's.
requests:
        mov al, OCW3_IRR
        out MASTER, al
        out SLAVE, al
        in al, MASTER
        mov [irr_master], al
        mov [irr], al
        cmp byte [irq], 8
        jb .ret
        in al, SLAVE
        mov [irr], al
.ret:   ret

; judge_service: the level was in service during the handler (IRQ 8: IRQ 2 at the first
; controller and 0 at the second) and is not any more.
judge_service:
        mov bl, [irq_bit]
        mov al, [isr_master]
        cmp byte [irq], 8
        jb .first
        test byte [isr_master], 04h
        jnz .second
        mov ah, 1
        mov si, t_cascade_isr
        call service_line
.second:
        mov al, [isr_slave]
.first: test al, bl
        jnz .after
        mov ah, [irq]
        cmp ah, 8
        sbb ah, ah
        add ah, 2                       ; 1 for IRQ 0-7, 2 for 8-15
        mov si, t_not_isr
        call service_line
.after: pushf
        cli
        mov al, OCW3_ISR
        out MASTER, al
        out SLAVE, al
        in al, MASTER
        mov ah, al
        in al, SLAVE
        mov bh, al
        mov al, OCW3_IRR
        out MASTER, al
        out SLAVE, al
        popf
        mov al, ah
        cmp byte [irq], 8
        jb .test
        mov al, bh
.test:  test al, bl
        jz .ret
        mov si, t_still_isr
        mov ah, 0
        call service_line
.ret:   ret

; service_line: "IRQ n (DEVICE): <text at SI> <controller AH, unless 0> (IN-SERVICE REGISTER
; AL)" as an error line.
service_line:
        push ax
        call begin_irq
        call kmd_put
        pop ax
        push ax
        test ah, ah
        jz .reg
        mov si, t_controller
        call kmd_put
        mov al, ah
        xor ah, ah
        call kmd_dec
.reg:   mov si, t_isr
        call kmd_put
        pop ax
        call kmd_hex8
        mov si, t_endh_paren
        jmp kmd_put

; never_came: why the request was not served, from the request registers.
never_came:
        call begin_irq
        mov si, t_never
        call kmd_put
        mov ah, 1
        cmp byte [irq], 8
        jb .which
        inc ah
.which: mov al, ah
        xor ah, ah
        call kmd_dec
        mov si, t_irr
        call kmd_put
        mov al, [irr]
        call kmd_hex8
        mov al, [irr]
        test al, [irq_bit]
        jnz .waits
        mov si, t_no_request
        jmp kmd_put
.waits: cmp byte [irq], 8
        jb .unserved
        test byte [irr_master], 04h
        jnz .unserved
        mov si, t_no_cascade
        jmp kmd_put
.unserved:
        mov si, t_unserved
        jmp kmd_put

; begin_irq: counts an error and starts its line with "IRQ n (DEVICE): ".
begin_irq:
        push ax
        push si
        mov si, t_irq
        call kmd_error
        mov al, [irq]
        xor ah, ah
        call kmd_dec
        mov si, t_paren
        call kmd_put
        mov si, [src]
        mov si, [si + S_TEXT]
        call kmd_put
        mov si, t_paren2
        call kmd_put
        pop si
        pop ax
        ret

; --- the sources: start, clear (in the handler, CS: only), stop -----------------------------

nothing:
        clc
        ret

; The keyboard answers its echo command with EEh and IRQ 1.
kbd_start:
        call kmd_wait_begin
.take:  in al, 64h
        test al, 02h
        jz .send
        mov ax, WAIT_TICKS
        call kmd_wait_over
        jnc .take
        clc                             ; it will not take the byte: the wait shows it
        ret
.send:  mov al, 0EEh
        out 60h, al
        clc
        ret
kbd_clear:
        in al, 60h
        ret

; A serial port's transmitter, empty, with its interrupt enabled and OUT2 on.
com1_start:
        mov ax, 3F8h
        jmp com_start
com2_start:
        mov ax, 2F8h
com_start:
        call bios_lists
        jc .ret
        mov [com_base], ax
        mov dx, ax
        add dx, 4
        in al, dx
        mov [old_mcr], al
        dec dx
        in al, dx
        mov [old_lcr], al
        and al, 7Fh                     ; the interrupt enable register, not the divisor latch
        out dx, al
        sub dx, 2
        in al, dx
        mov [old_ier], al
        xor al, al
        out dx, al
        inc dx
        in al, dx                       ; nothing pending from before
        add dx, 3
        in al, dx
        inc dx
        in al, dx
        sub dx, 2
        mov al, 08h                     ; OUT2: the adapter's interrupt gate
        out dx, al
        sub dx, 3
        mov al, 02h
        out dx, al
        clc
.ret:   ret
com_clear:
        mov dx, [cs:com_base]
        add dx, 2
        in al, dx                       ; reading the identification ends its request
        ret
com_stop:
        mov dx, [com_base]
        inc dx
        xor al, al
        out dx, al
        add dx, 3
        mov al, [old_mcr]
        out dx, al
        dec dx
        mov al, [old_lcr]
        and al, 7Fh
        out dx, al
        sub dx, 2
        mov al, [old_ier]
        out dx, al
        mov al, [old_lcr]
        add dx, 2
        out dx, al
        ret

; bios_lists: CF unless the BIOS data area lists a serial port at AX.
bios_lists:
        push ds
        push si
        push word BDA_SEG
        pop ds
        mov si, BDA_COMS
.next:  cmp si, BDA_COMS + 8
        jae .no
        cmp [si], ax
        je .yes
        add si, 2
        jmp .next
.no:    stc
        jmp .ret
.yes:   clc
.ret:   pop si
        pop ds
        ret

; The clock's periodic interrupt at 1024 Hz.
rtc_start:
        pushf
        cli
        mov al, 0Ah
        call kmd_cmos_read
        mov [old_rtc_a], al
        mov al, 0Bh
        call kmd_cmos_read
        mov [old_rtc_b], al
        mov al, 0Ah
        out RTC_INDEX, al
        mov al, [old_rtc_a]
        and al, 0F0h
        or al, 06h
        out RTC_DATA, al
        mov al, 0Ch
        call kmd_cmos_read
        mov al, 0Bh
        out RTC_INDEX, al
        mov al, [old_rtc_b]
        or al, 40h
        out RTC_DATA, al
        popf
        clc
        ret
rtc_clear:
        mov al, 0Ch
        out RTC_INDEX, al
        jmp short $+2
        in al, RTC_DATA
        ret
rtc_stop:
        pushf
        cli
        mov al, 0Bh
        out RTC_INDEX, al
        mov al, [old_rtc_b]
        out RTC_DATA, al
        mov al, 0Ah
        out RTC_INDEX, al
        mov al, [old_rtc_a]
        out RTC_DATA, al
        mov al, 0Ch
        call kmd_cmos_read
        popf
        ret

; --- nesting -------------------------------------------------------------------------------

; check_nesting: while IRQ 8 is in service (IRQ 2 at the first controller), a serial port's
; request, lower in priority, must wait, and come once IRQ 8's end of interrupt is given.
check_nesting:
        test word [failed], 1 << 8
        jnz .ret
        mov si, sources_com
.find:  cmp si, sources_rtc
        jae .ret                        ; no serial port to ask with
        mov cl, [si + S_IRQ]
        mov ax, 1
        shl ax, cl
        test [failed], ax
        jnz .other                      ; its own test told of it
        push si
        call [si + S_START]
        pop si
        jnc .found
.other: add si, S_SIZE
        jmp .find
.ret:   ret
.found: mov [src], si
        mov al, [si + S_IRQ]
        mov [irq], al
        call mask_bits
        mov byte [count], 0
        mov byte [rtc_count], 0
        mov byte [during], 0
        mov dx, [com_base]              ; the port waits for the clock's handler to enable it
        inc dx
        xor al, al
        out dx, al
        call hook                       ; the serial port's vector: the common handler
        xor ax, ax
        mov es, ax
        cli
        mov ax, [es:70h * 4]
        mov [old_rtc_vector], ax
        mov ax, [es:70h * 4 + 2]
        mov [old_rtc_vector + 2], ax
        mov word [es:70h * 4], rtc_nested
        mov [es:70h * 4 + 2], cs
        in al, MASTER + 1
        mov [old_mask], al
        mov ah, bl
        not ah
        and al, ah
        out MASTER + 1, al
        in al, SLAVE + 1
        mov [old_mask2], al
        and al, 0FEh
        out SLAVE + 1, al
        sti
        call rtc_start
        call kmd_wait_begin
.wait:  cmp byte [count], 0             ; the serial port's, after the clock's
        jne .came
        mov ax, WAIT_TICKS
        call kmd_wait_over
        jnc .wait
.came:  call rtc_stop
        cli
        mov al, [old_mask]
        out MASTER + 1, al
        mov al, [old_mask2]
        out SLAVE + 1, al
        mov ax, [old_rtc_vector]
        mov [es:70h * 4], ax
        mov ax, [old_rtc_vector + 2]
        mov [es:70h * 4 + 2], ax
        push ds
        pop es
        call unhook
        sti
        mov si, [src]
        call [si + S_STOP]
        cmp byte [rtc_count], 0
        je .done                        ; told by the clock's own test
        cmp byte [during], 0
        je .after
        call begin_irq
        mov si, t_nested
        call kmd_put
.after: cmp byte [count], 0
        jne .done
        call begin_irq
        mov si, t_not_after
        call kmd_put
.done:  ret

; rtc_nested: the clock's handler for check_nesting: once, with IRQ 8 in service, it enables
; the serial port's interrupt and lets interrupts in for a while; only then the end of interrupt.
rtc_nested:
        push ax
        push cx
        push dx
        call rtc_clear
        cmp byte [cs:rtc_count], 0
        jne .eoi
        inc byte [cs:rtc_count]
        mov dx, [cs:com_base]
        inc dx
        mov al, 02h
        out dx, al
        sti
        mov cx, 64                      ; a window of instructions: a request that may
.let:   loop .let                       ; come is taken after the first of them
        cli
        mov al, [cs:count]
        mov [cs:during], al
.eoi:   mov al, EOI
        out SLAVE, al
        out MASTER, al
        pop dx
        pop cx
        pop ax
        iret

; --- texts and data ------------------------------------------------------------------------

desc    db "INTERRUPT CONTROLLERS: MASKS, SOURCES, CASCADE", 0
t_mask1 db "INTERRUPT CONTROLLER 1 MASK (PORT 21H)", 0
t_mask2 db "INTERRUPT CONTROLLER 2 MASK (PORT A1H)", 0
t_wrote db ": WROTE ", 0
t_read  db "H, READ ", 0
t_endh  db "H", 13, 10, 0
t_endh_paren db "H)", 13, 10, 0
t_irq   db "IRQ ", 0
t_paren db " (", 0
t_paren2 db "): ", 0
t_timer db "TIMER", 0
t_keyboard db "KEYBOARD", 0
t_com1  db "SERIAL PORT 03F8H", 0
t_com2  db "SERIAL PORT 02F8H", 0
t_rtc   db "REAL-TIME CLOCK", 0
t_never db "NEVER CAME: INTERRUPT CONTROLLER ", 0
t_irr   db " REQUEST REGISTER ", 0
t_no_request db "H SHOWS NO REQUEST: A DEAD LINE OR A SILENT DEVICE", 13, 10, 0
t_unserved db "H SHOWS IT REQUESTED BUT NOT SERVED", 13, 10, 0
t_no_cascade db "H SHOWS IT REQUESTED, BUT THE CASCADE (IRQ 2) DOES NOT CARRY IT TO CONTROLLER 1", 13, 10, 0
t_not_isr db "NOT IN SERVICE DURING ITS HANDLER AT", 0
t_cascade_isr db "IRQ 2 (THE CASCADE) NOT IN SERVICE DURING ITS HANDLER AT", 0
t_still_isr db "STILL IN SERVICE AFTER ITS END OF INTERRUPT", 0
t_controller db " INTERRUPT CONTROLLER ", 0
t_isr   db " (IN-SERVICE REGISTER ", 0
t_nested db "TAKEN WHILE IRQ 8 (HIGHER, THROUGH IRQ 2) WAS IN SERVICE", 13, 10, 0
t_not_after db "DID NOT COME AFTER THE END OF INTERRUPT OF IRQ 8", 13, 10, 0

patterns db 00h, 0FFh, 55h, 0AAh

; IRQ, vector, start, clear, stop, text
sources:
        db 0, 08h
        dw nothing, nothing, nothing, t_timer
        db 1, 09h
        dw kbd_start, kbd_clear, nothing, t_keyboard
sources_com:
        db 4, 0Ch
        dw com1_start, com_clear, com_stop, t_com1
        db 3, 0Bh
        dw com2_start, com_clear, com_stop, t_com2
sources_rtc:
        db 8, 70h
        dw rtc_start, rtc_clear, rtc_stop, t_rtc
        db 0FFh

src     dw 0
mask_port dw 0
vector_at dw 0
com_base dw 0
old_vector dd 0
old_rtc_vector dd 0
irq     db 0
irq_bit db 0
count   db 0
rtc_count db 0
during  db 0
isr_master db 0
isr_slave db 0
irr     db 0
irr_master db 0
got     db 0
old_mask db 0
old_mask2 db 0
old_mcr db 0
old_lcr db 0
old_ier db 0
old_rtc_a db 0
old_rtc_b db 0
failed  dw 0                            ; bit n: IRQ n never came

        kmd_library
